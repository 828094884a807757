// The record of fitted LOOM-3A analyses against their terse report: every
// number of the document prints as the report prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_record_support.h"

namespace loomkin {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Strips blanks only, not tabs. Text of nothing but blanks gives "": without that early return
// substr(npos) would throw.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // The length counts both ends: "  PF " has its first non-blank at 2 and its last at 3, so 3 - 2
  // + 1 = 2 characters are kept.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Indices of the lines that contain `marker`, in order.
std::vector<std::size_t> lines_with(const Lines& lines, const std::string& marker) {
  std::vector<std::size_t> found;
  // A line is found once even if it holds the marker twice. The checks below take the k-th line
  // found as that of analysis k, so a marker passed with an analysis index must occur exactly once
  // in each analysis up to that one.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(marker) != std::string::npos) found.push_back(i);
  return found;
}

// The token after `label` on a line ("NK =  1" gives "1").
std::string value_after(const std::string& line, const std::string& label) {
  // Takes the first occurrence of the label, so a label has to be long enough to be unique on its
  // line. A missing label gives "", on which std::stoi and std::stod throw, and the test fails
  // rather than compares a made-up number.
  const std::size_t at = line.find(label);
  if (at == std::string::npos) return "";
  // Extraction skips leading blanks and stops at the next one, so punctuation stuck to the number
  // stays in the word. std::stoi then reads only the leading digits: "4)" gives 4.
  std::istringstream in(line.substr(at + label.size()));
  std::string word;
  in >> word;
  return word;
}

// The initial estimates of one analysis: name, printed value and status
// text of each parameter, from its blocks of seven-column fields.
struct InitialEstimate {
  std::string name, value, status;
};
std::vector<InitialEstimate> initial_estimates(const Lines& terse, std::size_t heading) {
  std::vector<InitialEstimate> found;
  // A block takes four lines: names, values, status and one more that is stepped over. The bound
  // names + 2 keeps the status line inside the report, and an empty line or a rule of equals signs
  // where names should be ends the blocks.
  for (std::size_t names = heading + 2; names + 2 < terse.size(); names += 4) {
    const std::string& n = terse[names];
    if (n.empty() || n.find("=====") != std::string::npos) break;
    // The length of the names line sets the number of fields: with 85 characters k runs from 0 to
    // 11, since 1 + 7 * 11 = 78 is below 85 and 1 + 7 * 12 = 85 is not. The values and the status
    // texts are read for the same k, the status two columns further right.
    for (std::size_t k = 0; 1 + 7 * k < n.size(); ++k) {
      auto field = [&](const std::string& line, std::size_t start) {
        // The other two lines may be shorter than the names line; substr would throw for a start
        // beyond their end, so such a field is empty instead.
        return start < line.size() ? line.substr(start, 7) : std::string();
      };
      found.push_back({trimmed(field(n, 1 + 7 * k)), trimmed(field(terse[names + 1], 1 + 7 * k)),
                       trimmed(field(terse[names + 2], 3 + 7 * k))});
    }
  }
  return found;
}

// Checks analysis `a` of the document against its part of the report, up to
// the summary line (both models).
void expect_analysis_as_printed(const json& a, const Lines& terse, std::size_t index) {
  // Adds the one-based analysis number to each failure below. An ASSERT in these helpers returns
  // from the helper alone, and the calling test goes on with its next check.
  SCOPED_TRACE("analysis " + std::to_string(index + 1));
  const json& fit = a["fit"];
  const json& parameters = a["parameters"];
  ASSERT_TRUE(a["fitted"].get<bool>());

  // The cards as echoed, then the initial estimates.
  const std::size_t heading = lines_with(terse, "INITIAL ESTIMATES:").at(index);
  // The report echoes a card behind one blank. The search covers the whole report, so it shows
  // that the card was echoed but not under which analysis.
  const std::string first_card = " " + a["cards"][0].get<std::string>();
  EXPECT_EQ(lines_with(terse, first_card).empty(), false) << first_card;
  const auto initial = initial_estimates(terse, heading);
  // The estimates and the parameters are paired by position from here on, so a difference in
  // length must stop the function before the loop indexes past the shorter one.
  ASSERT_EQ(initial.size(), parameters.size());
  for (std::size_t i = 0; i < initial.size(); ++i) {
    const json& p = parameters[i];
    EXPECT_EQ(initial[i].name, p["name"]);
    test::expect_prints_as(p["start"], initial[i].value, "start of " + initial[i].name);
  }

  // The opening, between the initial estimates and the summary line.
  const std::size_t summary = lines_with(terse, " UK-1U =").at(index);
  // These two values stand when the lines scanned below hold no message about the B-matrix and no
  // warning. If messages of a kind repeat, the last one before the summary line counts.
  std::string factorization = "not_requested";
  int not_positive_definite = 0;
  // Scanning only from this analysis' heading to its summary line keeps the messages of its
  // neighbours out.
  for (std::size_t i = heading; i < summary; ++i) {
    // The word after the colon must be a count, since std::stoi throws on text.
    if (terse[i].find("** WARNING:") != std::string::npos)
      not_positive_definite = std::stoi(value_after(terse[i], "WARNING:"));
    if (terse[i].find("FACTORIZATION OF B-MATRIX HAS SUCCEEDED") != std::string::npos)
      factorization = "obtained";
    if (terse[i].find("FACTORIZATION OF B-MATRIX HAS FAILED") != std::string::npos)
      factorization = "failed";
  }
  EXPECT_EQ(fit["covariance"], factorization);
  EXPECT_EQ(fit["non_positive_definite"], not_positive_definite);
  // Every lookup by index goes through at(): a report with too few such lines throws and fails the
  // test, where [] would read out of bounds.
  const std::string took = terse.at(lines_with(terse, "OPTIMIZATION TOOK:").at(index));
  test::expect_prints_as(fit["cpu_minutes"], value_after(took, "TOOK:"), "cpu minutes");
  const std::size_t why = lines_with(terse, "TERMINATED BECAUSE: (IDG =").at(index);
  EXPECT_EQ(fit["idg"], std::stoi(value_after(terse[why], "(IDG =")));
  // The message has a line of its own right after the one with IDG, framed by asterisks that the
  // record leaves out.
  EXPECT_EQ("*** " + fit["message"].get<std::string>() + " ***", trimmed(terse[why + 1]));
  const std::string& line = terse[summary];
  test::expect_prints_as(fit["score_statistic"], value_after(line, "UK-1U ="), "UK-1U");
  test::expect_prints_as(fit["minus_2_ln_l"], value_after(line, "-2 LN L ="), "-2 LN L");
  test::expect_prints_as(fit["penalty"], value_after(line, "FC ="), "FC");
  EXPECT_EQ(fit["outer_cycles"], std::stoi(value_after(line, "NK =")));
  EXPECT_EQ(fit["iterations"], std::stoi(value_after(line, "NIT =")));
  EXPECT_EQ(fit["function_evaluations"], std::stoi(value_after(line, "NFE =")));

}

// The model 3A table: a row per listed parameter, until the closing rule.
void expect_table_3a_as_printed(const json& a, const Lines& terse, std::size_t index) {
  SCOPED_TRACE("analysis " + std::to_string(index + 1));
  const json& fit = a["fit"];
  const json& parameters = a["parameters"];
  const std::size_t summary = lines_with(terse, " UK-1U =").at(index);
  std::size_t listed = 0;
  // The first row is five lines below the summary line, and a line with a run of dashes closes the
  // table.
  for (std::size_t row = summary + 5; row < terse.size() && terse[row].find("-----") == std::string::npos;
       ++row) {
    const std::string& r = terse[row];
    // The name sits in columns 1 to 3, padded with blanks when shorter. An empty line inside the
    // table would make substr throw.
    const std::string name = trimmed(r.substr(1, 3));
    const json* p = nullptr;
    for (const json& q : parameters)
      if (q["name"] == name) p = &q;
    // An unlisted name must end the function here, because everything below dereferences p.
    ASSERT_NE(p, nullptr) << r;
    ++listed;
    // The numbers start after the row's first closing parenthesis. In a row without one, npos + 1
    // wraps to 0 and the whole row would be split, name included.
    std::istringstream numbers(r.substr(r.find(')') + 1));
    std::vector<std::string> words;
    for (std::string w; numbers >> w;) words.push_back(w);
    test::expect_prints_as((*p)["estimate"], words.at(0), name + " estimate");
    const std::string status = (*p)["status"];
    if (status == "estimated") {
      test::expect_prints_as((*p)["u_score"], words.at(1), name + " U-score");
      // The words are estimate, U-score, standard error and, in some rows, the effective sample
      // size. Four words therefore mean that it was printed, and the record must hold null exactly
      // when it was not.
      const bool ess_printed = words.size() == 4;
      if (fit["covariance"] == "obtained") {
        test::expect_prints_as((*p)["standard_error"], words.at(2), name + " SE");
        if (ess_printed)
          test::expect_prints_as((*p)["effective_sample_size"], words.at(3), name + " ESS");
        EXPECT_EQ(ess_printed, !(*p)["effective_sample_size"].is_null()) << name;
      } else {
        // Without a covariance matrix the report prints zeros; the record
        // says there is nothing.
        EXPECT_EQ(std::stod(words.at(2)), 0.0);
        if (ess_printed) {
          EXPECT_EQ(std::stod(words.at(3)), 0.0);
        }
        EXPECT_TRUE((*p)["standard_error"].is_null()) << name;
        EXPECT_TRUE((*p)["effective_sample_size"].is_null()) << name;
      }
    } else if (status == "fixed") {
      EXPECT_EQ(words.at(1), "(FIXED)");
    } else if (status == "equal") {
      // The mark has no blank inside, so it is a single word: equal_to "R15" must print as
      // "(=R15)".
      EXPECT_EQ(words.at(1), "(=" + (*p)["equal_to"].get<std::string>() + ")");
    } else {
      // Any other status is taken to be a bound. Its mark contains a blank and was split in two,
      // hence the joining.
      EXPECT_EQ(words.at(1) + " " + words.at(2), "(AT BOUND)");
    }
  }
  // Fixed and equated means and variances are not listed.
  std::size_t expected = 0;
  // The first twelve parameters are the means and variances, which are listed only when estimated
  // or at a bound; those from index 12 on always have a row. Comparing the counts catches a
  // missing row, which the loop over the printed rows cannot notice.
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (i >= 12 || parameters[i]["status"] == "estimated" || parameters[i]["status"] == "at_bound")
      ++expected;
  EXPECT_EQ(listed, expected);
}

// The model 3B page: parameter blocks, expected correlations, variance
// components and constraint values.
void expect_page_3b_as_printed(const json& a, const Lines& terse, std::size_t index) {
  SCOPED_TRACE("analysis " + std::to_string(index + 1));
  const json& parameters = a["parameters"];
  const json& m = a["model_3b"];
  const std::size_t summary = lines_with(terse, " UK-1U =").at(index);
  // Three blocks of four lines; fixed and equated parameters print U and SE 0.
  std::vector<std::string> names, estimates, u, se;
  // The position carries over from block to block, so that each search for " PARAMETER:" starts
  // where the last block was found.
  for (std::size_t block = 0, at = summary; block < 3; ++block) {
    while (terse.at(at).rfind(" PARAMETER:", 0) != 0) ++at;
    // std::pair deduces its types by value, so the labels of different lengths all decay to const
    // char* and the four pairs form one initializer list.
    for (auto [label, into] : {std::pair{" PARAMETER:", &names}, std::pair{" ESTIMATES:", &estimates},
                               std::pair{" U-SCORES :", &u}, std::pair{" S.E.     :", &se}}) {
      const auto words = test::fields_after(terse, label, 9, at);  // 4X,A3,2X and F9.5
      into->insert(into->end(), words.begin(), words.end());
    }
    // Steps off the line just found; otherwise the next block would match it again and the same
    // fields would be read three times.
    ++at;
  }
  // The parameters of the record must come in printed order, as the blocks are joined into flat
  // lists and matched by position.
  ASSERT_EQ(names.size(), parameters.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const json& p = parameters[i];
    EXPECT_EQ(names[i], p["name"]);
    test::expect_prints_as(p["estimate"], estimates[i], names[i] + " estimate");
    if (p["status"] == "estimated") {
      test::expect_prints_as(p["u_score"], u[i], names[i] + " U-score");
      if (a["fit"]["covariance"] == "obtained")
        test::expect_prints_as(p["standard_error"], se[i], names[i] + " SE");
    } else {
      // For a parameter that was not estimated the page prints a zero, while the record holds null
      // to tell "no score" from a score of 0.
      EXPECT_EQ(std::stod(u[i]), 0.0);
      EXPECT_TRUE(p["u_score"].is_null());
    }
  }

  const std::size_t table = lines_with(terse, "CORRELATION ESTIMATES").at(index);
  const std::vector<std::string> labels{"PF", "IF", "PM", "IM", "PC", "IC"};
  for (std::size_t b = 0; b < 6; ++b) {
    // The printed table is a lower triangle with its diagonal: row b has b + 1 numbers, so PM at b
    // = 2 prints its correlations with PF, IF and itself.
    const auto row = test::printed_after(terse, std::string(18, ' ') + labels[b], table);
    ASSERT_EQ(row.size(), b + 1);
    for (std::size_t r = 0; r <= b; ++r) {
      test::expect_prints_as(m["expected_correlations"][r][b], row[r], "expected correlation");
      // The page shows each pair once. Comparing the mirrored entry exactly extends the check to
      // the half of the matrix that is not printed.
      EXPECT_EQ(m["expected_correlations"][r][b], m["expected_correlations"][b][r]);
    }
  }
  const std::string sibling = terse.at(lines_with(terse, "SELF-INDEX CORRELATION =").at(index));
  test::expect_prints_as(m["sibling_phenotype_self_index"], value_after(sibling, "="), "sibling");

  const std::size_t page = lines_with(terse, "VARIANCE COMPONENTS WITH STANDARD ERRORS").at(index);
  const std::vector<std::string> sources{"GENETIC", "CULTURAL", "COVARIANCE", "RESIDUAL"};
  for (std::size_t k = 0; k < 4; ++k) {
    // The 33 blanks tie the name to its column in this table and the blank after it ends the word,
    // which keeps other lines that mention the same word from shifting the count by index.
    std::string row = terse.at(lines_with(terse, std::string(33, ' ') + sources[k] + " ").at(index));
    // With the parentheses blanked, a row splits into four plain words: the children's component
    // and its standard error at 0 and 1, the adults' at 2 and 3.
    std::replace(row.begin(), row.end(), '(', ' ');
    std::replace(row.begin(), row.end(), ')', ' ');
    const auto words = test::printed_after({row}, std::string(33, ' ') + sources[k]);
    const json& c = m["variance_components"][k];
    std::string source = sources[k];
    std::transform(source.begin(), source.end(), source.begin(), ::tolower);
    EXPECT_EQ(c["source"], source);
    test::expect_prints_as(c["children"], words.at(0), sources[k]);
    test::expect_prints_as(c["adults"], words.at(2), sources[k]);
    for (const auto& [field, printed] : {std::pair{"children_se", words.at(1)},
                                         std::pair{"adults_se", words.at(3)}}) {
      // A standard error that was not estimated is a word on the page and null in the record,
      // never a number.
      if (printed == "N.EST") {
        EXPECT_TRUE(c[field].is_null()) << sources[k];
      } else {
        test::expect_prints_as(c[field], printed, sources[k]);
      }
    }
    // The loop above only asks that page and record agree; this also demands that a failed
    // factorization leaves the children's component without a standard error.
    if (a["fit"]["covariance"] == "failed") {
      EXPECT_EQ(words.at(1), "N.EST");
    }
  }
  const std::string ge = terse.at(lines_with(terse, "GENOTYPE ENVIRONMENT CORRELATION =").at(index));
  test::expect_prints_as(m["genotype_environment_correlation"], value_after(ge, "="), "r(GE)");
  const json& constraints = m["constraints"];
  ASSERT_EQ(constraints.size(), 10u);
  for (std::size_t k = 0; k < constraints.size(); ++k) {
    const std::string label = constraints[k]["label"];
    const std::size_t line = lines_with(terse, std::string(33, ' ') + label + " ").at(index);
    // The label has to be found below the heading of this analysis' variance components, so a
    // match earlier in the report cannot stand in for the constraint's own line.
    ASSERT_GT(line, page);
    test::expect_prints_as(constraints[k]["value"], value_after(terse[line], "="), label);
  }
}

// The covariance matrix of a fit with one: over the estimated parameters in
// their order, symmetric, its diagonal the squared standard errors, and its
// first entry the one the report prints to three decimals.
void expect_vcov_of_standard_errors(const json& a, const Lines& terse, std::size_t index) {
  SCOPED_TRACE("analysis " + std::to_string(index + 1));
  const json& vcov = a["fit"]["vcov"];
  ASSERT_EQ(a["fit"]["covariance"], "obtained");
  // The pointers refer to elements of the document itself, which has to outlive them and stay
  // unchanged.
  std::vector<const json*> estimated;
  for (const json& p : a["parameters"])
    if (p["status"] == "estimated") estimated.push_back(&p);
  const std::size_t n = estimated.size();
  ASSERT_EQ(vcov["parameters"].size(), n);
  ASSERT_EQ(vcov["matrix"].size(), n);
  // The index counts headings, not analyses: it fits only if each earlier analysis printed exactly
  // one such heading.
  const std::size_t heading = lines_with(terse, " COVARIANCE MATRIX").at(index);
  for (std::size_t r = 0; r < n; ++r) {
    EXPECT_EQ(vcov["parameters"][r], (*estimated[r])["name"]);
    const json& row = vcov["matrix"][r];
    ASSERT_EQ(row.size(), n);
    const double se = (*estimated[r])["standard_error"].get<double>();
    // The comparison allows a few units in the last place, as squaring the standard error need not
    // give back the variance bit for bit. A standard error of 0.5 asks for 0.25 on the diagonal.
    EXPECT_DOUBLE_EQ(row[r].get<double>(), se * se) << vcov["parameters"][r];
    for (std::size_t c = 0; c < n; ++c) EXPECT_EQ(row[c], vcov["matrix"][c][r]);
  }
  // The printed triangle's first row: the first name and its variance.
  const std::string first = " " + vcov["parameters"][0].get<std::string>();
  // rfind with position 0 is a test for a prefix. The blank added after the name keeps a longer
  // name with the same beginning from matching, and at() throws if the row never comes.
  std::size_t at = heading;
  while (terse.at(at).rfind(first + " ", 0) != 0) ++at;
  test::expect_prints_as(vcov["matrix"][0][0], value_after(terse[at], first), "first variance");
}

// The order of a directory listing is unspecified, so the choice is well defined only with a
// single match. The extension includes its dot, and no match gives an empty path.
std::filesystem::path only_file(const std::filesystem::path& dir, const std::string& ext) {
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ext) {
      // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
      // returns a value.
      EXPECT_TRUE(found.empty()) << "more than one " << ext << " file in " << dir;
      found = entry.path();
    }
  return found;
}

TEST(RunRecorder, BundledExampleNumbersAreThoseOfItsTerseReport) {
  const auto dir = test::scratch_dir();
  const auto job = only_file(LOOMKIN_EXAMPLES, ".job");
  const auto data = only_file(LOOMKIN_EXAMPLES, ".dat");
  const auto run = test::run_recorded(dir, "3a", job.string(), data.string());
  ASSERT_EQ(run.command.status, 0) << run.command.err;
  const json& analyses = run.document["analyses"];
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(analyses.empty());
  // Equal counts make index i mean the same analysis in the record and in the report.
  EXPECT_EQ(analyses.size(), lines_with(run.terse, " UK-1U =").size());
  for (std::size_t i = 0; i < analyses.size(); ++i) {
    expect_analysis_as_printed(analyses[i], run.terse, i);
    expect_table_3a_as_printed(analyses[i], run.terse, i);
    expect_vcov_of_standard_errors(analyses[i], run.terse, i);
  }
  const auto valid = test::validate_against_schema(dir / "run.json");
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

TEST(RunRecorder, NestedAnalysesGiveLikelihoodRatiosOfTheReportedValues) {
  const auto dir = test::scratch_dir();
  const std::filesystem::path fixtures = std::filesystem::path(LOOMKIN_TEST_DATA) / "run_record";
  const auto run = test::run_recorded(dir, "3a", (fixtures / "nested.job").string(),
                                      (fixtures / "families.dat").string());
  ASSERT_EQ(run.command.status, 0) << run.command.err;
  const json& analyses = run.document["analyses"];
  ASSERT_EQ(analyses.size(), 3u);
  std::vector<double> printed;  // -2 LN L as the report prints it
  for (std::size_t i = 0; i < 3; ++i) {
    expect_analysis_as_printed(analyses[i], run.terse, i);
    expect_table_3a_as_printed(analyses[i], run.terse, i);
    // Read from the report, not from the record, so that the statistics below are tested against
    // independent numbers.
    printed.push_back(std::stod(value_after(run.terse[lines_with(run.terse, " UK-1U =")[i]],
                                            "-2 LN L =")));
  }
  // Free parameters as the cards name them: 10, then R35 tied to R15, then
  // UPM tied to UPF and VPM to VPF.
  const int free[] = {10, 9, 7};
  // Each analysis is nested in every one before it: the pairs (1, 2),
  // (1, 3), (2, 3).
  const json& entries = run.document["likelihood_ratio_tests"]["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(run.document["likelihood_ratio_tests"]["omitted"].empty());
  // Each pair is {later, earlier} with one-based numbers, in the order in which the entries must
  // appear.
  const int pairs[3][2] = {{2, 1}, {3, 1}, {3, 2}};
  for (std::size_t k = 0; k < 3; ++k) {
    const json& e = entries[k];
    const int later = pairs[k][0], earlier = pairs[k][1];
    EXPECT_EQ(e["analysis"], later);
    EXPECT_EQ(e["previous"], earlier);
    EXPECT_EQ(e["restricted"], later);
    // The degrees of freedom are the free parameters given up: 10 - 9 = 1, 10 - 7 = 3 and 9 - 7 =
    // 2 for the three entries.
    EXPECT_EQ(e["df"], free[earlier - 1] - free[later - 1]);
    EXPECT_EQ(analyses[static_cast<std::size_t>(later - 1)]["fit"]["free_parameters"],
              free[later - 1]);
    EXPECT_TRUE(analyses[static_cast<std::size_t>(later - 1)]["fit"]["converged"]);
    // Ten significant digits of each value: their difference to 1e-6.
    EXPECT_NEAR(e["statistic"].get<double>(),
                printed[static_cast<std::size_t>(later - 1)] -
                    printed[static_cast<std::size_t>(earlier - 1)],
                1e-6);
    EXPECT_GT(e["statistic"].get<double>(), 0.0);
    // For the entry with three degrees of freedom these bounds are the only check on the p-value;
    // the other two are compared with closed forms below.
    EXPECT_GT(e["p_value"].get<double>(), 0.0);
    EXPECT_LT(e["p_value"].get<double>(), 1.0);
  }
  // df = 1: P(chi-square(1) > x) = erfc(sqrt(x / 2)).
  EXPECT_NEAR(entries[0]["p_value"].get<double>(),
              std::erfc(std::sqrt(entries[0]["statistic"].get<double>() / 2)), 1e-14);
  // df = 2: exp(-x / 2).
  EXPECT_NEAR(entries[2]["p_value"].get<double>(),
              std::exp(-entries[2]["statistic"].get<double>() / 2), 1e-14);
}

TEST(RunRecorder, Model3bPageNumbersAreThoseOfItsTerseReport) {
  const auto dir = test::scratch_dir();
  const std::filesystem::path fixtures = std::filesystem::path(LOOMKIN_TEST_DATA) / "run_record";
  const auto run = test::run_recorded(dir, "3b", (fixtures / "nested.job").string(),
                                      (fixtures / "families.dat").string());
  ASSERT_EQ(run.command.status, 0) << run.command.err;
  const json& analyses = run.document["analyses"];
  ASSERT_EQ(analyses.size(), 2u);
  for (std::size_t i = 0; i < analyses.size(); ++i) {
    expect_analysis_as_printed(analyses[i], run.terse, i);
    expect_page_3b_as_printed(analyses[i], run.terse, i);
    // The second fit may end without a covariance matrix, and the helper asserts that there is
    // one.
    if (analyses[i]["fit"]["covariance"] == "obtained")
      expect_vcov_of_standard_errors(analyses[i], run.terse, i);
  }
  // Each group of four components sums to 1.
  for (const char* group : {"children", "adults"}) {
    double sum = 0;
    // Sums the record's own values, which carry more digits than the page; rounded ones could not
    // meet a tolerance of 1e-12.
    for (const json& c : analyses[0]["model_3b"]["variance_components"]) sum += c[group].get<double>();
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  // The second analysis fixes I at 0, nested with one degree of freedom. With
  // I at 0 the 40 families hardly tell H, C and B apart: where the fit ends on
  // that ridge with a Hessian that is not positive definite, the pair has no
  // test and the record says why.
  const json& tests = run.document["likelihood_ratio_tests"];
  // Either outcome is accepted, but each has its own consistent record: a converged fit gives one
  // entry and no need for a reason, an unconverged one gives no entry and one omitted pair.
  if (analyses[1]["fit"]["converged"].get<bool>()) {
    ASSERT_EQ(tests["entries"].size(), 1u);
    EXPECT_EQ(tests["entries"][0]["df"], 1);
    EXPECT_EQ(tests["entries"][0]["restricted"], 2);
  } else {
    EXPECT_FALSE(analyses[1]["fit"]["optimality"]["hessian_positive_definite"].get<bool>());
    EXPECT_TRUE(tests["entries"].empty());
    ASSERT_EQ(tests["omitted"].size(), 1u);
    EXPECT_EQ(tests["omitted"][0]["reason"], "not_converged");
  }
  // The first analysis must converge in both cases, so an omitted pair can only be due to the
  // second.
  EXPECT_TRUE(analyses[0]["fit"]["converged"].get<bool>());
  const auto valid = test::validate_against_schema(dir / "run.json");
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

}  // namespace
}  // namespace loomkin
