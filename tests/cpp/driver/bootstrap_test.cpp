// The parametric bootstrap of whole runs through the command line: the same
// seed gives the same replicates however many processes share them, the
// bootstrap standard errors of a well-identified fit agree with the
// information-based ones, the BCa acceleration is the closed form of a mean
// and a variance and agrees with a jackknife over families, and a record the
// job no longer reproduces stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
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

// `families` simulated families of model 3A in `dir`: sim.dat and sim.job.
void simulate(const std::filesystem::path& dir, int families, std::uint64_t seed) {
  models::SimulationSettings settings;
  settings.families = families;
  settings.seed = seed;
  std::ofstream data(dir / "sim.dat");
  models::simulate_families(models::default_parameters_3a(), settings, data);
  std::ofstream job(dir / "sim.job");
  models::write_simulation_job(settings, job);
}

// The records of a data file by family, in the file's order: ID (the first
// six columns) and the lines.
std::vector<std::pair<std::string, std::vector<std::string>>> families_of(
    const std::filesystem::path& data) {
  std::vector<std::pair<std::string, std::vector<std::string>>> families;
  for (const std::string& line : test::read_lines(data)) {
    if (families.empty() || families.back().first != line.substr(0, 6))
      families.push_back({line.substr(0, 6), {}});
    families.back().second.push_back(line);
  }
  return families;
}

// The acceleration of each parameter in a bootstrap document.
std::map<std::string, double> accelerations(const nlohmann::json& document) {
  std::map<std::string, double> a;
  for (const nlohmann::json& p : document.at("parameters"))
    a[p.at("name").get<std::string>()] = p.at("acceleration").get<double>();
  return a;
}

// sum s^3 / (6 (sum s^2)^(3/2)): the acceleration of influence values s.
double skewness_acceleration(const std::vector<double>& s) {
  double squares = 0.0, cubes = 0.0;
  for (double x : s) {
    squares += x * x;
    cubes += x * x * x;
  }
  return cubes / (6.0 * std::pow(squares, 1.5));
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
  simulate(dir, 1500, 21);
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

TEST(Bootstrap, TheAccelerationOfAMeanAndAVarianceIsTheSkewnessOfTheirInfluence) {
  // With every correlation held at 0 the likelihood is a product over the
  // variables: the father's mean and variance are the sample mean and the
  // (1/n) variance of PF, the children's those of every child's PC, and a
  // family's influence on them is its sum of (x - mean) or of
  // (x - mean)^2 - variance.
  const std::filesystem::path dir = test::scratch_dir();
  simulate(dir, 150, 33);
  std::string fm;
  for (const std::string& line : test::read_lines(dir / "sim.job")) {
    fm += line + "\n";
    if (line.starts_with("FM")) break;
  }
  test::write_file(dir / "zero.job",
                   fm + "<EOF>\n"
                        "PA (R12=0,R13=0,R14=0,R15=0,R16=0,R23=0,R24=0,R25=0,R26=0,R34=0,\n"
                        "    R35=0,R36=0,R45=0,R46=0,R56=0,R55=0,R66=0,R65=0)\n"
                        "IT (UPF,VPF,UPC,VPC)\n<EOF>\n<EOF>\n");
  recorded_run(dir, dir / "zero.job", dir / "sim.dat");
  const test::CommandResult r = bootstrap(dir, "--replicates 2 --seed 1 --json b.json");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, double> a =
      accelerations(nlohmann::json::parse(test::read_file(dir / "b.json")));

  // The phenotypes by family: the father's (position 1) and the children's (3).
  std::vector<double> fathers;
  std::vector<std::vector<double>> children;
  for (const auto& [id, lines] : families_of(dir / "sim.dat")) {
    children.emplace_back();
    for (const std::string& line : lines) {
      std::istringstream fields(line);
      double family = 0.0, position = 0.0, phenotype = 0.0;
      fields >> family >> position >> phenotype;
      if (position == 1.0) fathers.push_back(phenotype);
      if (position == 3.0) children.back().push_back(phenotype);
    }
  }
  const auto mean_of = [](const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v;
    return sum / static_cast<double>(x.size());
  };
  std::vector<double> all_children;
  for (const std::vector<double>& c : children) all_children.insert(all_children.end(), c.begin(), c.end());
  const double father_mean = mean_of(fathers), child_mean = mean_of(all_children);
  std::vector<double> squared(fathers.size()), squared_children(all_children.size());
  for (std::size_t i = 0; i < fathers.size(); ++i)
    squared[i] = (fathers[i] - father_mean) * (fathers[i] - father_mean);
  for (std::size_t i = 0; i < all_children.size(); ++i)
    squared_children[i] = (all_children[i] - child_mean) * (all_children[i] - child_mean);
  const double father_variance = mean_of(squared), child_variance = mean_of(squared_children);

  std::vector<double> upf, vpf, upc, vpc;
  for (std::size_t f = 0; f < fathers.size(); ++f) {
    const double d = fathers[f] - father_mean;
    upf.push_back(d);
    vpf.push_back(d * d - father_variance);
    double sum = 0.0, squares = 0.0;
    for (double x : children[f]) {
      sum += x - child_mean;
      squares += (x - child_mean) * (x - child_mean) - child_variance;
    }
    upc.push_back(sum);
    vpc.push_back(squares);
  }
  const std::map<std::string, double> expected = {{"UPF", skewness_acceleration(upf)},
                                                  {"VPF", skewness_acceleration(vpf)},
                                                  {"UPC", skewness_acceleration(upc)},
                                                  {"VPC", skewness_acceleration(vpc)}};
  ASSERT_EQ(a.size(), expected.size());
  for (const auto& [name, value] : expected) {
    // The variances' accelerations are clearly positive: a sign error shows.
    EXPECT_NEAR(a.at(name), value, 1e-4 * std::max(std::abs(value), 0.01)) << name;
  }
  EXPECT_GT(expected.at("VPF"), 0.02);
  EXPECT_GT(expected.at("VPC"), 0.02);
}

TEST(Bootstrap, TheAccelerationAgreesWithAJackknifeOverFamilies) {
  // The acceleration from the one-step influence of each family against the
  // jackknife's, from a refit of the whole analysis without each family in
  // turn: a = sum (mean - t_(f))^3 / (6 (sum (mean - t_(f))^2)^(3/2)).
  const std::filesystem::path dir = test::scratch_dir();
  simulate(dir, 100, 7);
  recorded_run(dir, dir / "sim.job", dir / "sim.dat");
  const test::CommandResult r = bootstrap(dir, "--replicates 2 --seed 1 --json b.json");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, double> a =
      accelerations(nlohmann::json::parse(test::read_file(dir / "b.json")));
  ASSERT_EQ(a.size(), 30u);

  const auto families = families_of(dir / "sim.dat");
  std::map<std::string, std::vector<double>> left_out;
  for (std::size_t f = 0; f < families.size(); ++f) {
    std::string data;
    for (std::size_t g = 0; g < families.size(); ++g)
      if (g != f)
        for (const std::string& line : families[g].second) data += line + "\n";
    test::write_file(dir / "without.dat", data);
    const test::CommandResult run = test::run_command(
        cli() + " 3a sim.job without.dat without.txt without.plx --json without.json", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json record = nlohmann::json::parse(test::read_file(dir / "without.json"));
    for (const nlohmann::json& p : record.at("analyses")[0].at("parameters"))
      left_out[p.at("name").get<std::string>()].push_back(p.at("estimate").get<double>());
  }
  for (const auto& [name, value] : a) {
    std::vector<double> t = left_out.at(name);
    double mean = 0.0;
    for (double x : t) mean += x / static_cast<double>(t.size());
    for (double& x : t) x = mean - x;
    const double jackknife = skewness_acceleration(t);
    // The accelerations are of order 1/(6 sqrt(n)) = 0.017 here, the
    // variances' about 0.05; one Newton step per family differs from the
    // refit by terms of a higher order.
    EXPECT_NEAR(value, jackknife, 0.015) << name;
    if (name.starts_with('V')) {
      EXPECT_NEAR(value, jackknife, 0.1 * jackknife) << name;
    }
  }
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
