// Whole LOOM-3A jobs: every analysis read, fitted and reported in turn; the
// report's structure line by line; fits of simulated families against the
// truth they were drawn from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/analysis_terse.h"
#include "input/model_input.h"
#include "io/page_header.h"
#include "loomkin/input.h"
#include "models/family_simulator.h"
#include "models/likelihood_3a.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

const std::string kCli = LOOMKIN_CLI;
const std::string kSmallJob = LOOMKIN_TEST_DATA "/fit3a/small.job";
const std::string kSmallData = LOOMKIN_TEST_DATA "/fit3a/small.dat";

// Patterns of FORMAT fields: Fw.d, Iw, and a 1P Gw.d field.
std::string f(int w, int d) {
  return "[ 0-9-]{" + std::to_string(w - d - 1) + "}\\.[0-9]{" + std::to_string(d) + "}";
}
std::string i(int w) { return "[ 0-9-]{" + std::to_string(w) + "}"; }
std::string g(int w) { return "[ 0-9.E+-]{" + std::to_string(w) + "}"; }
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}
std::string literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

void expect_lines_match(const std::vector<std::string>& lines,
                        std::size_t first,
                        const std::vector<std::string>& patterns) {
  ASSERT_LE(first + patterns.size(), lines.size());
  for (std::size_t k = 0; k < patterns.size(); ++k)
    EXPECT_TRUE(std::regex_match(lines[first + k], std::regex(patterns[k])))
        << "line " << first + k + 1 << ": '" << lines[first + k] << "'\n  pattern: " << patterns[k];
}

std::size_t find_line(const std::vector<std::string>& lines,
                      const std::string& start,
                      std::size_t from = 0) {
  for (std::size_t k = from; k < lines.size(); ++k)
    if (lines[k].starts_with(start)) return k;
  ADD_FAILURE() << "no line starts with '" << start << "'";
  return lines.size();
}

// One row of a parameter table.
struct Row {
  double estimate = 0.0, u = 0.0, se = 0.0, ess = 0.0;
  std::string mark;  // "(FIXED)", "(=R12)", "(AT BOUND)" or empty for an estimate
};

// The analyses' -2 ln L and parameter tables, in report order.
struct Analysis {
  double minus_2_ln_l = 0.0;
  std::map<std::string, Row> rows;
};

std::vector<Analysis> analyses_of(const std::vector<std::string>& lines) {
  std::vector<Analysis> out;
  bool in_table = false;
  for (const std::string& line : lines) {
    if (line.starts_with(" UK-1U =")) {
      out.emplace_back();
      out.back().minus_2_ln_l = std::stod(line.substr(line.find("-2 LN L =") + 9));
      in_table = true;
    } else if (in_table && line.size() > 30 && line.substr(4, 3) == " - ") {
      const std::size_t groups_end = line.find(')');
      std::istringstream fields(line.substr(groups_end + 1));
      Row row;
      fields >> row.estimate;
      if (line.find(" (", groups_end) == std::string::npos) {
        fields >> row.u >> row.se >> row.ess;
      } else {
        std::getline(fields >> std::ws, row.mark);
      }
      out.back().rows[line.substr(1, 3)] = row;
    } else if (in_table && line.starts_with(" ----") && !out.back().rows.empty()) {
      in_table = false;  // the rule that closes the table
    }
  }
  return out;
}

// The job runs in this process, so that the family area and the estimates
// can be looked at afterwards.
struct SmallJob {
  std::filesystem::path dir = test::scratch_dir();
  std::vector<std::string> terse, prolix;

  SmallJob() {
    driver::run_job(driver::Program::loom3a,
                    {kSmallJob, kSmallData, (dir / "t.txt").string(), (dir / "p.txt").string()});
    terse = test::report_lines(dir / "t.txt");
    prolix = test::report_lines(dir / "p.txt");
  }
};

TEST(AnalysisLoop, FitsAndReportsEveryAnalysisInTurn) {
  const auto dir = test::scratch_dir();
  const auto run =
      test::run_command(kCli + " 3a " + kSmallJob + " " + kSmallData + " t.txt p.txt", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "READING DATA FILE...\nALMINIZING...\nWRITING OUTPUT...\nALMINIZING...\n"
            "WRITING OUTPUT...\n");

  // The second analysis has no PA card: it starts from the first one's
  // estimates, printed with three decimals.
  io::header("LOOM-3A", "VERSION 2/89");
  const auto lines = test::report_lines(dir / "t.txt");
  const auto analyses = analyses_of(lines);
  ASSERT_EQ(analyses.size(), 2u);
  const std::size_t second = find_line(lines, " INITIAL ESTIMATES:", find_line(lines, " UK-1U"));
  std::istringstream means(lines[second + 3]);
  for (const char* name : {"UPF", "UIF", "UPM", "UIM", "UPC"}) {
    double start = 0.0;
    means >> start;
    if (analyses[0].rows.contains(name)) {
      EXPECT_NEAR(start, analyses[0].rows.at(name).estimate, 0.0005 + 1e-9) << name;
    }
  }
}

TEST(AnalysisLoop, ReportOfASmallFixedJobLineByLine) {
  io::header("LOOM-3A", "VERSION 2/89");
  const SmallJob job;
  const auto& t = job.terse;
  const std::size_t banner = find_line(t, " ===");
  const std::vector<std::string> iterated{"UPF", "UPM", "UPC", "VPF", "VPM", "VPC",
                                          "R12", "R13", "R15", "R35", "R55"};
  std::string names = "   ";
  for (const auto& n : iterated) names += "    " + n;
  std::vector<std::string> expected{
      literal(" " + std::string(59, '=') + " FINAL OUTPUT " + std::string(58, '=')),
      "",
      "",
      "",
      " FACTORIZATION OF B-MATRIX HAS SUCCEEDED",
      "",
      " COVARIANCE MATRIX",
      names};
  for (std::size_t k = 0; k < iterated.size(); ++k)
    expected.push_back(" " + iterated[k] + repeat(f(7, 3), static_cast<int>(k + 1)));
  for (const std::string& line :
       {std::string(""), std::string(""), " OPTIMIZATION TOOK:" + f(12, 2) + " MIN\\. CPU TIME",
        std::string(""), literal(" ITERATIVE PROCESS TERMINATED BECAUSE: (IDG = 4)"),
        literal("          *** SPECIFIED TOLERANCE ON NORMALIZED GRADIENT WAS MET ***"),
        std::string(
            R"( POLISHED: -2 LN L FELL BY \d\.\d{3}E[+-]\d{2} IN \d+ STEPS \(\d+ EVALUATIONS\))"),
        std::string("<PAGE>"), std::string(""),
        literal(" " + repeat("- ", 29) + " SUMMARY OUTPUT " + repeat(" -", 28)), std::string(""),
        " UK-1U =" + f(16, 10) + "    -2 LN L =" + g(19) + "    FC =" + g(8) + "    NK =" + i(3) +
            "    NIT =" + i(4) + "    NFE =" + i(5),
        std::string(""), " " + std::string(101, ' ') + "EFFECTIVE",
        literal(" PARAMETER           GROUP(S)             ESTIMATE             U-SCORE          "
                "STANDARD ERROR       SAMPLE SIZE"),
        " " + std::string(111, '-')})
    expected.push_back(line);
  // The table: the estimated means and variances, then every correlation.
  const std::string estimate = f(20, 5) + f(20, 5) + f(20, 5);
  for (const char* m : {"UPF - MEAN              \\(PF \\)", "UPM - MEAN              \\(PM \\)",
                        "UPC - MEAN              \\(PC \\)", "VPF - VARIANCE          \\(PF \\)",
                        "VPM - VARIANCE          \\(PM \\)", "VPC - VARIANCE          \\(PC \\)"})
    expected.push_back(" " + std::string(m) + estimate);
  const std::vector<std::pair<std::string, std::string>> correlations{
      {"R12", "PF ,IF "}, {"R13", "PF ,PM "}, {"R14", "PF ,IM "}, {"R15", "PF ,PC "},
      {"R16", "PF ,IC "}, {"R23", "IF ,PM "}, {"R24", "IF ,IM "}, {"R25", "IF ,PC "},
      {"R26", "IF ,IC "}, {"R34", "PM ,IM "}, {"R35", "PM ,PC "}, {"R36", "PM ,IC "},
      {"R45", "IM ,PC "}, {"R46", "IM ,IC "}, {"R56", "PC1,IC2"}, {"R55", "PC ,PC "},
      {"R66", "IC ,IC "}, {"R65", "PC1,IC1"}};
  for (const auto& [name, groups] : correlations) {
    std::string line = " " + name + " - CORRELATION   \\(" + groups + "\\)";
    if (name == "R34") {
      line += f(20, 5) + " \\(=R12\\)";
    } else if (std::ranges::find(iterated, name) != iterated.end()) {
      line += estimate + f(20, 1);
    } else {
      line += f(20, 5) + " \\(FIXED\\)";
    }
    expected.push_back(line);
  }
  expected.push_back(" " + std::string(111, '-'));
  expected.push_back("<PAGE>");  // the next analysis
  expect_lines_match(t, banner, expected);

  // Numbers that must agree within the report: R34 is R12's estimate, the
  // standard errors are the roots of the covariance diagonal, and the
  // effective sample sizes are (1 - r^2)^2 / SE^2.
  const Analysis first = analyses_of(t).front();
  EXPECT_EQ(first.rows.at("R34").estimate, first.rows.at("R12").estimate);
  for (std::size_t k = 0; k < iterated.size(); ++k) {
    const std::string& row = t[banner + 8 + k];
    const double variance = std::stod(row.substr(row.size() - 7));
    const Row& r = first.rows.at(iterated[k]);
    EXPECT_NEAR(r.se * r.se, variance, 0.0005 + 0.002 * r.se) << iterated[k];
    if (iterated[k][0] == 'R') {
      const double x = r.estimate;
      EXPECT_NEAR(r.ess, (1 - x * x) * (1 - x * x) / (r.se * r.se), 0.05 + 0.001 * r.ess);
    }
  }
  EXPECT_EQ(first.rows.at("R65").estimate, 0.4);  // set by the PA card, then fixed

  // The second analysis: -2 ln L is twice the likelihood at its estimates,
  // which the job leaves in the parameter vector.
  double fx = 0.0;
  std::vector<double> cc(1);
  models::fun3a(fx, input::model3a_xall(), cc);
  EXPECT_NEAR(analyses_of(t).back().minus_2_ln_l, 2 * fx, 1e-9 * std::abs(2 * fx));

  // The goodness-of-fit table of each analysis on the prolix report: one
  // line per family, the degrees of freedom being its number of values.
  const auto& p = job.prolix;
  std::size_t from = 0;
  for (int analysis = 0; analysis < 2; ++analysis) {
    const std::size_t head = find_line(p, " GOODNESS OF FIT CHI SQUARES", from);
    ASSERT_LT(head + 3 + static_cast<std::size_t>(famdat_.nfam), p.size() + 1);
    EXPECT_EQ(p[head - 1], "<PAGE>");
    EXPECT_EQ(p[head + 2], "           UNIT #          OVERALL (DF)          LEVEL (DF=1)");
    for (int fam = 0; fam < famdat_.nfam; ++fam) {
      const std::string& line = p[head + 3 + static_cast<std::size_t>(fam)];
      int n = 0;
      for (int v = 0; v < 6; ++v) n += famdat_.nfv[fam][v];
      char df[8];
      std::snprintf(df, sizeof df, "(%2d)", n);
      EXPECT_TRUE(std::regex_match(line, std::regex(" {11}" + i(6) + " {10}" + f(7, 2) + " " +
                                                    literal(df) + " {10}" + f(7, 2))))
          << line;
      EXPECT_EQ(std::stoi(line.substr(11, 6)), fam + 1);
    }
    from = head + 1;
  }
}

// A thousand simulated families (about four thousand individuals) fitted
// twice: every parameter estimated, then the parameters of ALL with its
// equalities R34 = R12 and R23 = R14, which the truth satisfies.
struct SimulatedFit {
  models::Parameters3a truth = models::default_parameters_3a();
  std::vector<Analysis> analyses;
  std::string err;

  SimulatedFit() {
    const auto dir = test::scratch_dir();
    models::SimulationSettings settings;
    settings.families = 1000;
    settings.seed = 3;
    std::ofstream data(dir / "sim.dat");
    models::simulate_families(truth, settings, data);
    data.close();
    std::ostringstream job;
    models::write_simulation_job(settings, job);
    std::string cards = job.str();
    cards.insert(cards.rfind("<EOF>\n<EOF>"),
                 "CC  The spouse correlations of ALL\nPA ()\n"
                 "IT (UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,ALL)\n");
    test::write_file(dir / "sim.job", cards);
    const auto run = test::run_command(kCli + " 3a sim.job sim.dat t.txt p.txt", dir);
    err = run.err;
    io::header("LOOM-3A", "VERSION 2/89");
    analyses = analyses_of(test::report_lines(dir / "t.txt"));
  }
  static const SimulatedFit& get() {
    static const SimulatedFit fit;
    return fit;
  }
};

TEST(AnalysisLoop, FitOfSimulatedFamiliesRecoversTheTruthWithinThreeStandardErrors) {
  const SimulatedFit& sim = SimulatedFit::get();
  ASSERT_EQ(sim.analyses.size(), 2u) << sim.err;
  const auto& names = input::model3a_parameters().names;
  double sum_z2 = 0.0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Row& row = sim.analyses[0].rows.at(std::string(names[i]));
    ASSERT_EQ(row.mark, "") << names[i];
    ASSERT_GT(row.se, 0.0) << names[i];
    const double z = (row.estimate - sim.truth[i]) / row.se;
    EXPECT_LT(std::abs(z), 3.0) << names[i] << " estimate " << row.estimate << " truth "
                                << sim.truth[i] << " SE " << row.se;
    sum_z2 += z * z;
  }
  // The 30 squared z-scores sum to a chi-square with 30 degrees of freedom
  // when the standard errors are right: below its 99.9% point, 59.7.
  EXPECT_LT(sum_z2, 59.7);
  EXPECT_GT(sum_z2, 11.6);  // and above its 0.1% point
}

TEST(AnalysisLoop, EqualitiesTheTruthSatisfiesCostOnlyLikelihoodRatioNoise) {
  const SimulatedFit& sim = SimulatedFit::get();
  ASSERT_EQ(sim.analyses.size(), 2u) << sim.err;
  const Analysis& free = sim.analyses[0];
  const Analysis& tied = sim.analyses[1];
  EXPECT_EQ(tied.rows.at("R34").mark, "(=R12)");
  EXPECT_EQ(tied.rows.at("R23").mark, "(=R14)");
  EXPECT_EQ(tied.rows.at("R34").estimate, tied.rows.at("R12").estimate);
  EXPECT_EQ(tied.rows.at("R23").estimate, tied.rows.at("R14").estimate);
  // Twice the log-likelihood ratio of two equalities is a chi-square with 2
  // degrees of freedom: at least 0 (up to the optimizer's tolerance), and
  // below its 99.9% point, 13.8.
  const double ratio = tied.minus_2_ln_l - free.minus_2_ln_l;
  EXPECT_GT(ratio, -1e-3);
  EXPECT_LT(ratio, 13.8);
}

TEST(AnalysisLoop, BundledExampleFitsItsThreeAnalyses) {
  const auto dir = test::scratch_dir();
  const std::string examples = LOOMKIN_EXAMPLES;
  const auto run = test::run_command(
      kCli + " 3a " + examples + "/nuclear.job " + examples + "/nuclear.dat t.txt p.txt", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  io::header("LOOM-3A", "VERSION 2/89");
  const auto analyses = analyses_of(test::report_lines(dir / "t.txt"));
  ASSERT_EQ(analyses.size(), 3u);
  EXPECT_EQ(analyses[1].rows.at("R34").mark, "(=R12)");
  EXPECT_EQ(analyses[2].rows.at("R13").mark, "(FIXED)");
  // Each restricted analysis fits no better than the full one.
  EXPECT_GT(analyses[1].minus_2_ln_l, analyses[0].minus_2_ln_l - 1e-3);
  EXPECT_GT(analyses[2].minus_2_ln_l, analyses[0].minus_2_ln_l - 1e-3);
}

// The families of small.dat with every later child given the first child's
// phenotype: the likelihood rises without limit as R55 goes to 1, where the
// children's matrix is singular. Returns the terse and prolix reports of
// IT (UPC,VPC,R55) with the CLI's `flags`.
struct TwinsRun {
  std::vector<std::string> terse, prolix;
};
TwinsRun run_twins(const std::string& flags) {
  const auto dir = test::scratch_dir();
  test::write_file(dir / "twins.job",
                   "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n"
                   "IT (UPC,VPC,R55)(IVERB=1)\n<EOF>\n<EOF>\n");
  const auto run = test::run_command(
      kCli + " 3a twins.job " + LOOMKIN_TEST_DATA "/fit3a/twins.dat t.txt p.txt " + flags, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  io::header("LOOM-3A", "VERSION 2/89");
  return {test::report_lines(dir / "t.txt"), test::report_lines(dir / "p.txt")};
}

// The seed's fit fixes R55 at that bound.
TEST(AnalysisLoop, ParameterStoppedAtItsBoundIsReportedAsSuch) {
  const auto lines = run_twins("--no-polish").terse;
  const std::size_t banner = find_line(lines, " ===");
  EXPECT_EQ(lines[banner + 3], " PARAMETER R55 SET TO A BOUND");
  const auto analyses = analyses_of(lines);
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_EQ(analyses[0].rows.at("R55").mark, "(AT BOUND)");
  EXPECT_EQ(analyses[0].rows.at("R55").estimate, 1.0);
  EXPECT_EQ(analyses[0].rows.at("UPC").mark, "");
}

// The same polished: the bound, where the children's matrix is not positive
// definite, is refused; the fit ends inside, R55 still iterated.
TEST(AnalysisLoop, PolishedFitNeverEndsWhereAFamilyMatrixIsSingular) {
  const TwinsRun run = run_twins("");
  const auto& lines = run.terse;
  EXPECT_EQ(std::ranges::count(lines, " PARAMETER R55 SET TO A BOUND"), 0);
  EXPECT_LT(find_line(lines, " POLISHED: -2 LN L FELL BY"), lines.size());
  const auto analyses = analyses_of(lines);
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_EQ(analyses[0].rows.at("R55").mark, "");
  // Close to 1 (the report may round it to 1.00000), but not at the bound.
  EXPECT_GT(analyses[0].rows.at("R55").estimate, 0.99);
  const auto& prolix = run.prolix;
  EXPECT_LT(find_line(prolix, " ********** NO VALUE AT THE BOUND: VARIABLE LEFT FREE **********"),
            prolix.size());
  // Positive definite at the end: no warning.
  EXPECT_TRUE(std::ranges::none_of(
      lines, [](const std::string& l) { return l.starts_with("  ** WARNING:"); }));
}

}  // namespace
}  // namespace loomkin
