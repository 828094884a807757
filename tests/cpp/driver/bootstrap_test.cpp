// The parametric bootstrap of whole runs through the command line: the same
// seed gives the same replicates however many processes share them, the
// bootstrap standard errors of a well-identified fit agree with the
// information-based ones, and a record the job no longer reproduces stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "models/family_simulator.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

const std::filesystem::path kExamples = LOOMKIN_EXAMPLES;

std::string cli() { return std::string(LOOMKIN_CLI); }

// Runs LOOM-3A on `job` and `data` with a record in `dir`; returns its path.
std::filesystem::path recorded_run(const std::filesystem::path& dir,
                                   const std::filesystem::path& job,
                                   const std::filesystem::path& data) {
  const test::CommandResult r = test::run_command(
      cli() + " 3a " + job.string() + " " + data.string() + " run.txt run.plx --json run.json",
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return dir / "run.json";
}

test::CommandResult bootstrap(const std::filesystem::path& dir, const std::string& arguments) {
  return test::run_command(cli() + " bootstrap run.json " + arguments, dir);
}

TEST(Bootstrap, TheSameSeedGivesTheSameReplicatesWithOneAndFourJobs) {
  const std::filesystem::path dir = test::scratch_dir();
  recorded_run(dir, kExamples / "nuclear.job", kExamples / "nuclear.dat");
  const test::CommandResult one =
      bootstrap(dir, "--analysis 3 --replicates 12 --seed 5 --jobs 1 --json one.json");
  ASSERT_EQ(one.status, 0) << one.err;
  const test::CommandResult four =
      bootstrap(dir, "--analysis 3 --replicates 12 --seed 5 --jobs 4 --json four.json");
  ASSERT_EQ(four.status, 0) << four.err;
  const test::CommandResult other =
      bootstrap(dir, "--analysis 3 --replicates 12 --seed 6 --json other.json");
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(test::read_file(dir / "one.json"), test::read_file(dir / "four.json"));
  EXPECT_EQ(one.out, four.out);
  EXPECT_NE(test::read_file(dir / "one.json"), test::read_file(dir / "other.json"));
  EXPECT_NE(one.out.find("ANALYSIS 3: 12 REPLICATES"), std::string::npos) << one.out;
  EXPECT_NE(one.err.find("BOOTSTRAP: 12 OF 12 REPLICATES"), std::string::npos) << one.err;
  const nlohmann::json b = nlohmann::json::parse(test::read_file(dir / "one.json"));
  EXPECT_EQ(b.at("converged").get<int>() + b.at("not_converged").get<int>() +
                b.at("not_fitted").get<int>(),
            12);
  EXPECT_EQ(b.at("replicate_estimates").size(), 12u);
  EXPECT_GE(b.at("converged").get<int>(), 10);
  EXPECT_EQ(b.at("parameters").size(), 26u);  // the third analysis' free parameters
}

TEST(Bootstrap, StandardErrorsOfAWellIdentifiedFitAgreeWithTheInformation) {
  const std::filesystem::path dir = test::scratch_dir();
  models::SimulationSettings settings;
  settings.families = 1500;
  settings.seed = 21;
  {
    std::ofstream data(dir / "sim.dat");
    models::simulate_families(models::default_parameters_3a(), settings, data);
    std::ofstream job(dir / "sim.job");
    models::write_simulation_job(settings, job);
  }
  recorded_run(dir, dir / "sim.job", dir / "sim.dat");
  const test::CommandResult r = bootstrap(dir, "--replicates 500 --seed 1 --jobs 4 --json b.json");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json b = nlohmann::json::parse(test::read_file(dir / "b.json"));
  EXPECT_GE(b.at("converged").get<int>(), 495);
  std::vector<double> ratios;
  for (const nlohmann::json& p : b.at("parameters")) {
    const double ratio = p.at("bootstrap_se").get<double>() / p.at("standard_error").get<double>();
    EXPECT_NEAR(ratio, 1.0, 0.2) << p.at("name");
    ratios.push_back(ratio);
  }
  ASSERT_EQ(ratios.size(), 30u);
  std::ranges::sort(ratios);
  EXPECT_NEAR(0.5 * (ratios[14] + ratios[15]), 1.0, 0.05);
}

TEST(Bootstrap, ARecordTheJobNoLongerGivesAndBadArgumentsAreRefused) {
  const std::filesystem::path dir = test::scratch_dir();
  const std::filesystem::path record =
      recorded_run(dir, kExamples / "nuclear.job", kExamples / "nuclear.dat");
  nlohmann::json r = nlohmann::json::parse(test::read_file(record));
  r["analyses"][0]["fit"]["minus_2_ln_l"] = 3000.0;
  std::ofstream(record) << r.dump();
  const test::CommandResult changed = bootstrap(dir, "--replicates 4 --seed 1");
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.out.find("NO LONGER GIVES ANALYSIS 1"), std::string::npos) << changed.out;
  for (const char* bad : {"--replicates 1 --seed 1", "--replicates 4", "--seed 1",
                          "--replicates 4 --seed 1 --jobs 0", "--replicates 4 --seed -1",
                          "--replicates 4 --seed 1 --level 1", "--replicates 4 --seed 1 --x 2"}) {
    EXPECT_EQ(bootstrap(dir, bad).status, 2) << bad;
  }
  EXPECT_EQ(bootstrap(dir, "--replicates 4 --seed 1 --analysis 9").status, 1);
}

}  // namespace
}  // namespace loomkin
