// Where LOOM-3B fits start and how many starts a fit has, on whole jobs of
// freshly simulated families: the automatic starts reach the best optimum
// found from the true paths and from the defaults, START=0 starts where the
// cards say, and several starts find the lower of two optima of a small
// sample, the same way every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/run_record.h"
#include "driver/run_record_support.h"
#include "models/family_simulator.h"
#include "support/run_stamps.h"
#include "support/test_support.h"
#include "transform/random_numbers.h"

namespace loomkin {
namespace {

constexpr const char* kMeansVariances = "UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC";
constexpr const char* kPathNames[] = {"H",  "C",  "Y", "Z", "M", "U", "P",
                                      "FF", "FM", "B", "I", "V", "J", "W"};

// Families drawn from the default path model, with the data description and
// an empty LOOM-3A section; the LOOM-3B analyses are the caller's.
struct Simulation {
  std::filesystem::path dir = test::scratch_dir();
  models::Parameters3b truth = models::default_parameters_3b();

  Simulation(int families, std::uint64_t seed) {
    models::SimulationSettings settings;
    settings.families = families;
    settings.min_children = 1;
    settings.max_children = 4;
    settings.seed = seed;
    std::ofstream data(dir / "sim.dat");
    models::simulate_families(models::parameters_3a_from_paths(truth), settings, data);
  }

  // PA card setting every path at its true value.
  std::string true_paths() const {
    std::ostringstream pa;
    pa << "PA (";
    for (std::size_t p = 0; p < std::size(kPathNames); ++p)
      pa << (p == 0 ? "" : p == 7 ? ",\n    " : ",") << kPathNames[p] << "=" << truth[p];
    pa << ")\n";
    return pa.str();
  }

  driver::RunRecord run(const std::string& analyses,
                        const std::string& name,
                        const driver::JobOptions& options = {}) const {
    std::ofstream(dir / (name + ".job"))
        << "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n<EOF>\n"
        << analyses << "<EOF>\n";
    // The draws of several starts follow RND's state, as the CLI has it.
    double seed = 12345.679;
    transform::rndmiz(seed);
    driver::RunRecord record;
    driver::run_job(driver::Program::loom3b,
                    {(dir / (name + ".job")).string(), (dir / "sim.dat").string(),
                     (dir / (name + ".txt")).string(), (dir / (name + ".plx")).string()},
                    record, input::FamilyCapacity::unlimited, options);
    return record;
  }

  std::vector<std::string> terse(const std::string& name) const {
    return test::read_lines(dir / (name + ".txt"));
  }
};

// The estimated paths of an analysis; J among them or fixed at 0.
std::string it_card(bool j_free, const std::string& options = "") {
  return std::string("IT (H,C,P,FF,FM,B,I") + (j_free ? ",J" : "") + ",\n    " + kMeansVariances +
         ")" + options + "\n";
}
std::string fixed_paths(bool j_free) {
  return std::string("PA (Y=1,Z=1,M=0,U=0,V=1,W=1") + (j_free ? "" : ",J=0") + ")\n";
}

double minus_2_ln_l(const driver::AnalysisRecord& a) {
  EXPECT_TRUE(a.fit.has_value()) << "analysis " << a.number;
  return a.fit ? a.fit->minus_2_ln_l : 0.0;
}

// The report's lines with its page headers' date stamps and CPU times
// masked and without the file names, which differ from run to run.
std::vector<std::string> steady_lines(std::vector<std::string> lines) {
  std::erase_if(lines, [](const std::string& line) { return line.find(" FILE:") != std::string::npos; });
  return test::mask_run_stamps(std::move(lines));
}

TEST(AutomaticStarts, ReachTheBestOptimumOfFreshSimulations) {
  for (const std::uint64_t seed : {11u, 13u}) {
    const Simulation sim(1500, seed);
    for (const bool j_free : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (j_free ? ", J free" : ", J fixed"));
      // The automatic starts; then the references: the fits from the true
      // paths and from the defaults.
      const driver::RunRecord r =
          sim.run(fixed_paths(j_free) + it_card(j_free) + sim.true_paths() + it_card(j_free) +
                      fixed_paths(j_free) + it_card(j_free, "(START=0)"),
                  "fit");
      ASSERT_TRUE(r.complete);
      ASSERT_EQ(r.analyses.size(), 3u);
      const double automatic = minus_2_ln_l(r.analyses[0]);
      const double reference = std::min(minus_2_ln_l(r.analyses[1]), minus_2_ln_l(r.analyses[2]));
      EXPECT_LE(automatic, reference + 1e-3);
      const std::vector<std::string> expected{"H", "C", "P", "FF", "FM", "B", "I"};
      std::vector<std::string> automatic_paths = r.analyses[0].starts.automatic;
      if (j_free) automatic_paths.erase(std::ranges::find(automatic_paths, "J"));
      EXPECT_EQ(automatic_paths, expected);
      EXPECT_TRUE(r.analyses[1].starts.automatic.empty());  // the PA card set every path
      EXPECT_TRUE(r.analyses[2].starts.automatic.empty());  // START=0
    }
  }
}

TEST(AutomaticStarts, ShowInTheInitialEstimatesAndStartZeroKeepsTheCards) {
  const Simulation sim(400, 5);
  const std::string defaults =
      "PA (H=0,C=0,Y=1,Z=1,M=0,U=0,P=0,\n    FF=0,FM=0,B=0,I=0,V=1,J=0,W=1)\n";
  const driver::RunRecord automatic = sim.run(fixed_paths(false) + it_card(false), "auto");
  const driver::RunRecord seed = sim.run(fixed_paths(false) + it_card(false, "(START=0)"), "seed");
  const driver::RunRecord named = sim.run(defaults + it_card(false), "named");

  const auto lines = sim.terse("auto");
  const auto line = std::ranges::find(
      lines,
      " AUTOMATIC STARTING VALUES (FITTED TO THE APPROXIMATE CORRELATIONS): H C P FF FM B I");
  ASSERT_NE(line, lines.end());
  // Right after the last block of initial estimates and its empty line.
  EXPECT_EQ(
      *(line - 2),
      "    EST    EST    EST    EST    EST    EST    EST    EST    EST    EST    EST    EST   ");
  const auto& p = automatic.analyses[0].parameters;
  EXPECT_GT(p[0].start, 0.1);  // H no longer starts from 0
  EXPECT_EQ(p[2].start, 1.0);  // Y keeps its PA value

  // START=0 starts from the cards: the same report as a PA card that names
  // every path with its default, apart from the echoed cards.
  auto without_cards = [](std::vector<std::string> l) {
    std::erase_if(l, [](const std::string& s) {
      for (const char* card : {"PA (", "IT (", "FF=0,FM=0", kMeansVariances})
        if (s.find(card) != std::string::npos) return true;
      return false;
    });
    return steady_lines(std::move(l));
  };
  EXPECT_EQ(without_cards(sim.terse("seed")), without_cards(sim.terse("named")));
  EXPECT_EQ(seed.analyses[0].parameters[0].start, 0.0);
  EXPECT_EQ(minus_2_ln_l(seed.analyses[0]), minus_2_ln_l(named.analyses[0]));
}

TEST(SeveralStarts, FindTheLowerOfTwoOptimaOfASmallSampleAndReportBoth) {
  // 300 families whose likelihood (J free) has two optima 1.6 apart; the
  // fit from the automatic starts, and the one from the true paths, end in
  // the upper one.
  const Simulation sim(300, 76);
  const std::string analyses =
      fixed_paths(true) + it_card(true, "(NSTART=10)") + sim.true_paths() + it_card(true);
  const driver::RunRecord first = sim.run(analyses, "first");
  const driver::RunRecord second = sim.run(analyses, "second");
  ASSERT_TRUE(first.complete);

  test::write_file(sim.dir / "first.json", driver::run_record_json(first));
  const auto valid = test::validate_against_schema(sim.dir / "first.json");
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

  const driver::StartsRecord& s = first.analyses[0].starts;
  EXPECT_EQ(s.count, 10);
  ASSERT_EQ(s.optima.size(), 2u);
  const double from_truth = minus_2_ln_l(first.analyses[1]);
  EXPECT_NEAR(s.optima[1].minus_2_ln_l, from_truth, 1e-3);
  EXPECT_LT(s.optima[0].minus_2_ln_l, from_truth - 1.0);
  EXPECT_EQ(s.optima[1].first_start, 1);  // the analysis' own start ends in the upper one
  EXPECT_NE(s.best_start, 1);
  EXPECT_EQ(s.optima[0].starts + s.optima[1].starts, 10);
  EXPECT_LT(s.optima[0].largest_difference, 1e-3);
  EXPECT_GT(s.optima[1].largest_difference, 0.1);
  // The report shows the best fit, then the table.
  EXPECT_EQ(minus_2_ln_l(first.analyses[0]), s.optima[0].minus_2_ln_l);
  const auto lines = sim.terse("first");
  const auto table = std::ranges::find_if(
      lines, [](const std::string& l) { return l.find("STARTS REACHED") != std::string::npos; });
  ASSERT_NE(table, lines.end());
  char best[8];
  std::snprintf(best, sizeof best, "%4d", s.best_start);
  EXPECT_EQ(*table, "  10 STARTS REACHED   2 DISTINCT OPTIMA; THE ONE REPORTED IS THAT OF START" +
                        std::string(best));
  EXPECT_EQ(
      std::ranges::count_if(
          lines, [](const std::string& l) { return l.find("FINAL OUTPUT") != std::string::npos; }),
      2);  // one per analysis: the quiet fits wrote elsewhere

  // The same job: the same starts, the same reports.
  EXPECT_EQ(steady_lines(sim.terse("first")), steady_lines(sim.terse("second")));
  const driver::StartsRecord& again = second.analyses[0].starts;
  EXPECT_EQ(again.best_start, s.best_start);
  EXPECT_EQ(again.optima[0].minus_2_ln_l, s.optima[0].minus_2_ln_l);

  // --starts gives every analysis of the job the same count.
  driver::JobOptions ten;
  ten.starts = 10;
  const driver::RunRecord flagged =
      sim.run(fixed_paths(true) + it_card(true) + sim.true_paths() + it_card(true), "flag", ten);
  EXPECT_EQ(flagged.analyses[0].starts.best_start, s.best_start);
  EXPECT_EQ(flagged.analyses[0].options->nstart, 10);
  EXPECT_EQ(flagged.analyses[1].starts.count, 10);
}

TEST(SeveralStarts, FitModel3aFromSeveralStartsToo) {
  const auto dir = test::scratch_dir();
  driver::JobOptions three;
  three.starts = 3;
  driver::RunRecord several, one;
  const std::string job = LOOMKIN_EXAMPLES "/nuclear.job", data = LOOMKIN_EXAMPLES "/nuclear.dat";
  driver::run_job(driver::Program::loom3a,
                  {job, data, (dir / "t3.txt").string(), (dir / "p3.txt").string()}, several,
                  input::FamilyCapacity::unlimited, three);
  driver::run_job(driver::Program::loom3a,
                  {job, data, (dir / "t1.txt").string(), (dir / "p1.txt").string()}, one);
  ASSERT_EQ(several.analyses.size(), one.analyses.size());
  for (std::size_t k = 0; k < several.analyses.size(); ++k) {
    const driver::StartsRecord& s = several.analyses[k].starts;
    EXPECT_EQ(s.count, 3);
    ASSERT_FALSE(s.optima.empty());
    EXPECT_EQ(minus_2_ln_l(several.analyses[k]), s.optima[0].minus_2_ln_l);
    EXPECT_LE(s.optima[0].minus_2_ln_l, minus_2_ln_l(one.analyses[k]) + 1e-9);
    EXPECT_TRUE(one.analyses[k].starts.optima.empty());
  }
  // The record with the table is valid under the schema.
  test::write_file(dir / "run.json", driver::run_record_json(several));
  const auto valid = test::validate_against_schema(dir / "run.json");
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  const auto lines = test::read_lines(dir / "t3.txt");
  EXPECT_EQ(std::ranges::count_if(lines,
                                  [](const std::string& l) {
                                    return l.find(" STARTS REACHED ") != std::string::npos;
                                  }),
            static_cast<long>(several.analyses.size()));
}

}  // namespace
}  // namespace loomkin
