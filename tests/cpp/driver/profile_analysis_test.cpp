// Profile-likelihood intervals of whole runs, checked independently: at each
// bound the analysis refitted through a PA card that holds the parameter
// there (the ordinary fit, not the profile's refits) has -2 ln L = optimum +
// 3.841; an interval that reaches a parameter's bound is one-sided and says
// so; asking for intervals leaves every fit of the run as it was.
#include "driver/profile_analysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/run_record.h"
#include "fit/profile_interval.h"
#include "host/stop.h"
#include "models/family_simulator.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

// The 95% point of chi-square with one degree of freedom, the square of the normal 1.959964. It is
// written out here rather than taken from fit::chi_square_1_quantile, so the refit checks below do
// not depend on that function; the last test compares the two.
constexpr double kQuantile95 = 3.841458820694124;
// Job::run puts this format card and its <EOF> before every job, so the sections passed to it must
// start after the format.
constexpr const char* kFm = "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n";

const std::vector<std::string> k3aNames = {"UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF",
                                           "VPM", "VIM", "VPC", "VIC", "R12", "R13", "R14", "R15",
                                           "R16", "R23", "R24", "R25", "R26", "R34", "R35", "R36",
                                           "R45", "R46", "R56", "R55", "R66", "R65"};

// Seventeen significant digits bring a double back unchanged when read, so a refit holds the
// parameter at the very bound the profile found and not at a rounded neighbour. The longest such
// text, with sign, point and exponent, is 24 characters and fits the buffer.
std::string exact(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// An IT card over `names`, ten to a line.
std::string it_card(const std::vector<std::string>& names) {
  std::string card = "IT (";
  // No separator precedes the first name, and a line break comes before names 10, 20 and so on:
  // the 30 names of k3aNames make three lines.
  for (std::size_t i = 0; i < names.size(); ++i)
    card += (i == 0 ? "" : i % 10 == 0 ? ",\n    " : ",") + names[i];
  return card + ")\n";
}

// Takes the list by value, so the caller's copy keeps the name. A name that is not in the list
// removes nothing.
std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
  std::erase(names, name);
  return names;
}

// An aggregate filled in member order: directory, data file, program. The tests keep one Job for
// several runs, which share its directory.
struct Job {
  std::filesystem::path dir = test::scratch_dir();
  std::filesystem::path data;
  driver::Program program;

  // Writes the job card and names both reports after `name`, so runs that must be read later need
  // distinct names, while throwaway refits can reuse one.
  driver::RunRecord run(const std::string& sections,
                        const std::string& name,
                        const driver::JobOptions& options = {}) const {
    test::write_file(dir / (name + ".job"), std::string(kFm) + sections);
    driver::RunRecord record;
    driver::run_job(program,
                    {(dir / (name + ".job")).string(), data.string(),
                     (dir / (name + ".txt")).string(), (dir / (name + ".plx")).string()},
                    record, input::FamilyCapacity::unlimited, options);
    return record;
  }
};

// `names` must be a request that profile_request accepts, because the result is dereferenced
// without a check and the problem text is dropped.
driver::JobOptions profile_of(const std::string& names) {
  std::string problem;
  driver::JobOptions options;
  options.profile = *driver::profile_request(names, problem);
  return options;
}

double minus_2_ln_l(const driver::RunRecord& record) {
  return record.analyses.at(0).fit->minus_2_ln_l;
}

TEST(ProfileIntervals, EachBoundIsWhereTheRefitHoldingTheParameterRisesByTheQuantile) {
  const Job job{test::scratch_dir(), std::filesystem::path(LOOMKIN_EXAMPLES) / "nuclear.dat",
                driver::Program::loom3a};
  // An empty PA card and an IT card with all 30 names: no parameter is given a value on the PA
  // card.
  const std::string all = "PA ()\n" + it_card(k3aNames) + "<EOF>\n<EOF>\n";
  const driver::RunRecord fitted = job.run(all, "profile", profile_of("UPF,VPF,R13,R65"));
  const driver::AnalysisRecord& a = fitted.analyses.at(0);
  ASSERT_TRUE(a.fit->converged);
  ASSERT_EQ(a.profile.size(), 4u);
  const double optimum = a.fit->minus_2_ln_l;
  for (const driver::ProfileRecord& p : a.profile) {
    SCOPED_TRACE(p.parameter);
    EXPECT_EQ(p.level, 0.95);
    // Four parameters with two bounds each make eight refits, all compared with the one optimum
    // above.
    for (const auto& [bound, status] :
         {std::pair{p.lower, p.lower_status}, {p.upper, p.upper_status}}) {
      ASSERT_EQ(status, "ok");
      ASSERT_TRUE(bound.has_value());
      // The parameter gets its value on the PA card and leaves the IT card, so the other 29 names
      // are iterated while it stays put. Left on the IT card it would be free again, and the refit
      // would return to the optimum.
      const std::string held = "PA (" + p.parameter + "=" + exact(*bound) + ")\n" +
                               it_card(without(k3aNames, p.parameter)) + "<EOF>\n<EOF>\n";
      const driver::RunRecord refit = job.run(held, "held");
      EXPECT_TRUE(refit.analyses.at(0).fit->converged);
      EXPECT_NEAR(minus_2_ln_l(refit), optimum + kQuantile95, 0.01);
    }
    EXPECT_LT(*p.lower, p.estimate);
    EXPECT_GT(*p.upper, p.estimate);
  }
}

TEST(ProfileIntervals, AskingForThemLeavesEveryFitAndTheReportAboveTheTableAsItWas) {
  // The same file names in two directories.
  const std::filesystem::path data = std::filesystem::path(LOOMKIN_EXAMPLES) / "nuclear.dat";
  // Separate subdirectories keep the two runs from overwriting each other, while the shared name
  // "run" limits the path differences in the reports to the directory.
  const Job plain_job{test::scratch_dir() / "plain", data, driver::Program::loom3a};
  const Job job{test::scratch_dir() / "profiled", data, driver::Program::loom3a};
  std::filesystem::create_directories(plain_job.dir);
  std::filesystem::create_directories(job.dir);
  const std::string example =
      test::read_file(std::filesystem::path(LOOMKIN_EXAMPLES) / "nuclear.job");
  // Cuts the example's own format section: the 6 is the five characters of <EOF> plus its newline.
  // Job::run supplies kFm in its place.
  const std::string sections = example.substr(example.find("<EOF>") + 6);
  const driver::RunRecord plain = plain_job.run(sections, "run");
  const driver::RunRecord profiled = job.run(sections, "run", profile_of("ALL"));
  ASSERT_EQ(plain.analyses.size(), profiled.analyses.size());
  for (std::size_t k = 0; k < plain.analyses.size(); ++k) {
    const driver::AnalysisRecord& p = plain.analyses[k];
    const driver::AnalysisRecord& q = profiled.analyses[k];
    EXPECT_TRUE(p.profile.empty());
    EXPECT_EQ(q.profile.size(), static_cast<std::size_t>(q.fit->free_parameters));
    // Exact equality is intended: with the same cards and data, state left behind by a profile
    // would show up as a changed digit in a later analysis.
    EXPECT_EQ(p.fit->minus_2_ln_l, q.fit->minus_2_ln_l);
    for (std::size_t i = 0; i < p.parameters.size(); ++i)
      EXPECT_EQ(p.parameters[i].estimate, q.parameters[i].estimate) << k << " " << i;
  }
  // The profiled report is the plain one with a table after each analysis.
  std::vector<std::string> plain_lines = test::read_lines(plain_job.dir / "run.txt");
  std::vector<std::string> lines = test::read_lines(job.dir / "run.txt");
  std::vector<std::string> kept;
  bool in_table = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(" PROFILE-LIKELIHOOD INTERVALS")) {
      in_table = true;
      // These two lines were already kept before the table's title was seen, so they have to be
      // taken back.
      kept.resize(kept.size() - 2);  // the two blank lines before it
    }
    // The page heading ends the table. This test comes before the push so that the heading itself
    // is kept; after the last analysis the table runs to the end of the report.
    if (in_table && lines[i].find("L O O M - 3 A") != std::string::npos) in_table = false;
    if (!in_table) kept.push_back(lines[i]);
  }
  std::string a, b;
  for (const std::string& l : plain_lines) a += l + "\n";
  for (const std::string& l : kept) b += l + "\n";
  // Either report may name its own directory, so both paths are replaced in both texts before they
  // are compared.
  for (std::string* text : {&a, &b}) {
    for (const std::filesystem::path& dir : {plain_job.dir, job.dir}) {
      for (std::size_t at; (at = text->find(dir.string())) != std::string::npos;)
        text->replace(at, dir.string().size(), "DIR");
    }
  }
  EXPECT_EQ(test::mask_run_stamps(b), test::mask_run_stamps(a));
}

TEST(ProfileIntervals, AnIntervalThatReachesAPathsBoundIsOneSided) {
  // Families whose father-to-child cultural path FM is 0: its lower bound.
  Job job{test::scratch_dir(), {}, driver::Program::loom3b};
  job.data = job.dir / "fm0.dat";
  models::Parameters3b truth = models::default_parameters_3b();
  truth[8] = 0.0;  // FM
  models::SimulationSettings settings;
  settings.families = 300;
  settings.seed = 7;
  {
    // The inner block closes the stream, which flushes the families to disk before the run reads
    // them.
    std::ofstream data(job.data);
    models::simulate_families(models::parameters_3a_from_paths(truth), settings, data);
  }
  const std::vector<std::string> free = {"H",   "C",   "P",   "FF",  "FM",  "B",   "I",
                                         "UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF",
                                         "VIF", "VPM", "VIM", "VPC", "VIC"};
  // Left without its closing parenthesis, which is added where the card is used.
  const std::string start = "PA (H=0.3,C=0.3,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3";
  const driver::RunRecord fitted =
      job.run("<EOF>\n" + start + ")\n" + it_card(free) + "<EOF>\n", "fm", profile_of("FM"));
  const driver::AnalysisRecord& a = fitted.analyses.at(0);
  ASSERT_TRUE(a.fit->converged);
  ASSERT_EQ(a.profile.size(), 1u);
  const driver::ProfileRecord& fm = a.profile[0];
  // The estimate has to lie inside the range although the true value is 0; otherwise the lower
  // bound would coincide with it.
  ASSERT_GT(fm.estimate, 0.0);
  EXPECT_EQ(fm.lower_status, "at_bound");
  ASSERT_TRUE(fm.lower.has_value());
  EXPECT_EQ(*fm.lower, 0.0);
  EXPECT_EQ(fm.upper_status, "ok");
  ASSERT_TRUE(fm.upper.has_value());
  // Held at its bound, -2 ln L rises by less than the quantile; held at the
  // upper bound, by the quantile.
  const std::vector<std::string> others = without(free, "FM");
  // Repeats the starting values of the first run except for FM. Its files are called "held", so
  // fm.txt survives for the check at the end.
  const auto held = [&](double value) {
    const std::string pa = "PA (H=0.3,C=0.3,P=0.1,FF=0.2,FM=" + exact(value) + ",B=0.5,I=0.3)\n";
    return minus_2_ln_l(job.run("<EOF>\n" + pa + it_card(others) + "<EOF>\n", "held"));
  };
  const double at_zero = held(0.0) - a.fit->minus_2_ln_l;
  // The small negative allowance covers convergence error, since holding a parameter cannot
  // improve a true optimum.
  EXPECT_GT(at_zero, -0.01);
  EXPECT_LT(at_zero, kQuantile95);
  EXPECT_NEAR(held(*fm.upper), a.fit->minus_2_ln_l + kQuantile95, 0.01);
  // The table marks the one-sided bound.
  const std::string terse = test::read_file(job.dir / "fm.txt");
  EXPECT_NE(terse.find("0B"), std::string::npos);
  EXPECT_NE(terse.find(" B: THE PARAMETER'S OWN BOUND"), std::string::npos);
}

TEST(ProfileIntervals, ParametersNotFreeHaveNoIntervalAndUnknownNamesStopTheRun) {
  const Job job{test::scratch_dir(), std::filesystem::path(LOOMKIN_EXAMPLES) / "nuclear.dat",
                driver::Program::loom3a};
  const std::string sections =
      "PA (R13=0)\n" + it_card(without(k3aNames, "R13")) + "<EOF>\n<EOF>\n";
  const driver::RunRecord record = job.run(sections, "fixed", profile_of("r13"));
  const driver::ProfileRecord& r13 = record.analyses.at(0).profile.at(0);
  EXPECT_EQ(r13.parameter, "R13");
  EXPECT_EQ(r13.lower_status, "not_estimated");
  EXPECT_EQ(r13.upper_status, "not_estimated");
  EXPECT_FALSE(r13.lower || r13.upper);
  // FF passes the request's own parsing, as the request test shows, but is not among the 3a names,
  // so the stop comes from the run.
  EXPECT_THROW(job.run(sections, "unknown", profile_of("R13,FF")), host::Stop);
}

TEST(ProfileIntervals, TheItCardsOptionsAskForOneAnalysis) {
  const Job job{test::scratch_dir(), std::filesystem::path(LOOMKIN_EXAMPLES) / "nuclear.dat",
                driver::Program::loom3a};
  std::string card = it_card({"UPF", "VPF"});
  // Inserts before the final newline, giving "IT (UPF,VPF)(PROFILE=1,LEVEL=0.9)".
  card.insert(card.size() - 1, "(PROFILE=1,LEVEL=0.9)");
  const driver::RunRecord record =
      job.run("PA ()\n" + card + "PA ()\n" + it_card({"UPF"}) + "<EOF>\n<EOF>\n", "it");
  ASSERT_EQ(record.analyses.size(), 2u);
  ASSERT_EQ(record.analyses[0].profile.size(), 2u);
  EXPECT_EQ(record.analyses[0].profile[1].parameter, "VPF");
  EXPECT_EQ(record.analyses[0].profile[1].level, 0.9);
  // The second IT card has no options, so neither the profile nor its level may carry over from
  // the first.
  EXPECT_TRUE(record.analyses[1].profile.empty());
}

TEST(ProfileIntervals, TheRequestReadsAllOrNamesSeparatedByCommas) {
  std::string problem;
  EXPECT_TRUE(driver::profile_request("all", problem)->all);
  // Blanks are trimmed, letters raised to capitals and the repeated R13 dropped, with the order of
  // first mention kept.
  EXPECT_EQ(driver::profile_request(" r13, FF ,R13", problem)->names,
            (std::vector<std::string>{"R13", "FF"}));
  // An empty item is refused wherever it stands: alone, last, first or in the middle.
  for (const char* bad : {"", "R13,", ",R13", "R13,,FF"}) {
    EXPECT_FALSE(driver::profile_request(bad, problem)) << bad;
    EXPECT_FALSE(problem.empty());
  }
}

TEST(ProfileIntervals, TheQuantileIsChiSquareWithOneDegreeOfFreedom) {
  // The tolerances grow with the quantile, from 1e-13 up to 1e-11 at 10.83.
  EXPECT_NEAR(fit::chi_square_1_quantile(0.95), kQuantile95, 1e-13);
  EXPECT_NEAR(fit::chi_square_1_quantile(0.99), 6.634896601021214, 1e-12);
  EXPECT_NEAR(fit::chi_square_1_quantile(0.5), 0.4549364231195724, 1e-13);
  EXPECT_NEAR(fit::chi_square_1_quantile(0.999), 10.827566170662733, 1e-11);
}

}  // namespace
}  // namespace loomkin
