// The diagnostics of single families of a fitted analysis (--families): a
// family planted far from the others tops the influence list and lies beyond
// the Bonferroni limit; the families' terms add up to -2 ln L; the one-step
// influence agrees with refitting without the family.
#include "driver/family_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <nlohmann/json.hpp>
#include <sstream>

#include "linalg/cholesky.h"
#include "linalg/jacobi.h"
#include "models/family_simulator.h"
#include "models/path_model_3b.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

const std::string kCli = LOOMKIN_CLI;
constexpr int kPlanted = 37;  // the ID of the family moved 8 SD away
constexpr double kShiftInSd = 8.0;

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t column(const std::string& name) const {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<std::size_t>(at - header.begin());
  }
};

std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

CsvTable read_csv(const std::filesystem::path& path) {
  CsvTable t;
  const std::vector<std::string> lines = test::read_lines(path);
  if (lines.empty()) return t;
  t.header = split_csv(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) t.rows.push_back(split_csv(lines[i]));
  return t;
}

// The records of the simulated data file, by family ID.
using Records = std::map<int, std::vector<std::string>>;

Records records_of(const std::string& text) {
  Records r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) r[std::stoi(line.substr(0, 6))].push_back(line);
  return r;
}

std::string data_without(const Records& records, int left_out) {
  std::string text;
  for (const auto& [id, lines] : records)
    if (id != left_out)
      for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Moves every value of a family by `shift` SDs of its variable.
void plant(Records& records, int id, const models::Parameters3a& truth, double shift) {
  for (std::string& line : records.at(id)) {
    const int po = line[7] - '0';
    for (int field = 0; field < 2; ++field) {
      const std::size_t at = 9 + 13 * static_cast<std::size_t>(field);
      const std::string text = line.substr(at, 12);
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      const double sd = std::sqrt(truth[6 + 2 * (po - 1) + field]);
      char moved[16];
      std::snprintf(moved, sizeof moved, "%12.5f", std::stod(text) + shift * sd);
      line.replace(at, 12, moved);
    }
  }
}

struct DiagnosedRun {
  test::CommandResult command;
  nlohmann::json record;
  CsvTable families;
  std::vector<std::string> terse;
};

DiagnosedRun run_program(const std::string& program,
                         const std::filesystem::path& dir,
                         const std::string& data,
                         bool families,
                         const std::string& options = "") {
  test::write_file(dir / "sim.dat", data);
  DiagnosedRun run;
  run.command = test::run_command(kCli + " " + program +
                                      " sim.job sim.dat t.txt p.txt --json run.json" +
                                      (families ? " --families fam.csv" : "") + options,
                                  dir);
  if (std::filesystem::exists(dir / "run.json"))
    run.record = nlohmann::json::parse(test::read_file(dir / "run.json"));
  if (families) run.families = read_csv(dir / "fam.csv");
  run.terse = test::read_lines(dir / "t.txt");
  return run;
}

DiagnosedRun run_3a(const std::filesystem::path& dir, const std::string& data, bool families) {
  return run_program("3a", dir, data, families);
}

struct PlantedFit {
  std::filesystem::path dir = test::scratch_dir();
  models::Parameters3a truth = models::default_parameters_3a();
  Records records;
  DiagnosedRun run;

  PlantedFit() {
    models::SimulationSettings settings;
    settings.families = 300;
    settings.seed = 11;
    std::ostringstream data, job;
    models::simulate_families(truth, settings, data);
    models::write_simulation_job(settings, job);
    test::write_file(dir / "sim.job", job.str());
    records = records_of(data.str());
    plant(records, kPlanted, truth, kShiftInSd);
    run = run_3a(dir, data_without(records, -1), true);
  }
  static const PlantedFit& get() {
    static const PlantedFit fit;
    return fit;
  }
};

TEST(FamilyDiagnostics, PlantedFamilyTopsTheInfluenceListAndLiesBeyondTheBonferroniLimit) {
  const PlantedFit& fit = PlantedFit::get();
  ASSERT_EQ(fit.run.command.status, 0) << fit.run.command.err;
  const CsvTable& t = fit.run.families;
  ASSERT_EQ(t.rows.size(), 300u);
  const std::vector<std::string> first{"analysis", "id",      "values", "minus_2_ln_l",
                                       "d2",       "p_value", "cook"};
  ASSERT_GE(t.header.size(), first.size() + 30);
  EXPECT_EQ(std::vector<std::string>(t.header.begin(), t.header.begin() + 7), first);
  EXPECT_EQ(t.header[7], "delta_UPF");

  std::size_t top = 0;
  for (std::size_t r = 0; r < t.rows.size(); ++r)
    if (std::stod(t.rows[r][6]) > std::stod(t.rows[top][6])) top = r;
  EXPECT_EQ(t.rows[top][1], std::to_string(kPlanted));
  EXPECT_LT(std::stod(t.rows[top][5]), 0.05 / 300);

  // The terse report: the planted family ranked first, and listed beyond
  // the limit.
  std::size_t heading = 0;
  while (heading < fit.run.terse.size() &&
         fit.run.terse[heading].find("MOST INFLUENTIAL ON THE ESTIMATES") == std::string::npos)
    ++heading;
  ASSERT_LT(heading + 2, fit.run.terse.size());
  std::istringstream first_line(fit.run.terse[heading + 2]);
  std::string rank, id;
  first_line >> rank >> id;
  EXPECT_EQ(rank, "1");
  EXPECT_EQ(id, std::to_string(kPlanted));
  bool listed_beyond = false;
  for (std::size_t i = heading; i < fit.run.terse.size(); ++i) {
    if (fit.run.terse[i].find("BEYOND THE BONFERRONI 5% LIMIT OF D2") == std::string::npos)
      continue;
    for (std::size_t k = i + 2; k < fit.run.terse.size(); ++k) {
      std::istringstream line(fit.run.terse[k]);
      std::string r, family;
      if (!(line >> r >> family)) break;
      listed_beyond |= family == std::to_string(kPlanted);
    }
  }
  EXPECT_TRUE(listed_beyond);
}

TEST(FamilyDiagnostics, TermsAddUpToMinusTwoLnLAndD2PValuesAreChiSquare) {
  const PlantedFit& fit = PlantedFit::get();
  const CsvTable& t = fit.run.families;
  ASSERT_FALSE(t.rows.empty());
  double sum = 0.0;
  int values = 0;
  for (const auto& row : t.rows) {
    sum += std::stod(row[t.column("minus_2_ln_l")]);
    values += std::stoi(row[t.column("values")]);
    EXPECT_GE(std::stod(row[t.column("d2")]), 0.0);
  }
  const auto& f = fit.run.record["analyses"][0]["fit"];
  const double m2ll = f["minus_2_ln_l"].get<double>();
  EXPECT_NEAR(sum, m2ll, 1e-8 * std::abs(m2ll));
  EXPECT_EQ(values, f["values"].get<int>());
  // A family of one value: d2 is (x - mu)^2 / V, p = P(chi2(1) > d2) = erfc(sqrt(d2 / 2)).
  for (const auto& row : t.rows) {
    if (row[t.column("values")] != "1") continue;
    const double d2 = std::stod(row[t.column("d2")]);
    EXPECT_NEAR(std::stod(row[t.column("p_value")]), std::erfc(std::sqrt(d2 / 2.0)), 1e-12);
  }
}

TEST(FamilyDiagnostics, ReportsWithoutTheOptionAreUnchanged) {
  const PlantedFit& fit = PlantedFit::get();
  const auto dir = test::scratch_dir();
  std::filesystem::copy_file(fit.dir / "sim.job", dir / "sim.job");
  const DiagnosedRun plain = run_3a(dir, data_without(fit.records, -1), false);
  ASSERT_EQ(plain.command.status, 0) << plain.command.err;
  for (const std::string& line : plain.terse)
    EXPECT_EQ(line.find("FAMILIES THAT DO NOT FIT"), std::string::npos);
  // The report with the option is the one without it and the lines added
  // after the analysis (the job's only one).
  std::vector<std::string> with = fit.run.terse;
  const auto added = std::find_if(with.begin(), with.end(), [](const std::string& line) {
    return line.find("FAMILIES THAT DO NOT FIT") != std::string::npos;
  });
  ASSERT_NE(added, with.end());
  with.erase(added - 1, with.end());  // from the blank line before it
  EXPECT_EQ(test::mask_run_stamps(with), test::mask_run_stamps(plain.terse));
}

// The H-norm |x|_H^2 = x' V^-1 x over the iterated parameters.
double h_norm(const std::vector<double>& x, std::vector<double> v) {
  const int n = static_cast<int>(x.size());
  double logdet = 0.0;
  EXPECT_EQ(linalg::invert(linalg::Matrix{v.data(), n}, n, logdet), 0);
  double q = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int a = std::min(i, j), b = std::max(i, j);
      q += x[i] * v[b * n + a] * x[j];
    }
  return std::sqrt(q);
}

TEST(FamilyDiagnostics, OneStepInfluenceAgreesWithRefittingWithoutTheFamily) {
  const PlantedFit& fit = PlantedFit::get();
  const CsvTable& t = fit.run.families;
  const auto& analysis = fit.run.record["analyses"][0];
  ASSERT_FALSE(analysis["fit"]["vcov"].is_null());
  const std::vector<std::string> names = analysis["fit"]["vcov"]["parameters"];
  std::vector<double> v;
  for (const auto& row : analysis["fit"]["vcov"]["matrix"])
    for (const auto& x : row) v.push_back(x.get<double>());
  std::map<std::string, double> estimate;
  for (const auto& p : analysis["parameters"]) estimate[p["name"]] = p["estimate"].get<double>();

  // Five families of the planted fit, ordinary and extreme (the planted one
  // is left out: one Newton step cannot cross its pull).
  const std::vector<int> ids{1, 2, 3, 150, 299};
  for (int id : ids) {
    std::size_t r = 0;
    while (r < t.rows.size() && t.rows[r][1] != std::to_string(id)) ++r;
    ASSERT_LT(r, t.rows.size()) << id;
    const auto dir = test::scratch_dir();
    std::filesystem::copy_file(fit.dir / "sim.job", dir / "sim.job");
    const DiagnosedRun refit = run_3a(dir, data_without(fit.records, id), false);
    ASSERT_EQ(refit.command.status, 0) << refit.command.err;
    std::map<std::string, double> without;
    for (const auto& p : refit.record["analyses"][0]["parameters"])
      without[p["name"]] = p["estimate"].get<double>();
    std::vector<double> one_step, refitted, difference;
    for (const std::string& name : names) {
      one_step.push_back(std::stod(t.rows[r][t.column("delta_" + name)]));
      refitted.push_back(without.at(name) - estimate.at(name));
      difference.push_back(one_step.back() - refitted.back());
    }
    const double refit_norm = h_norm(refitted, v);
    EXPECT_LE(h_norm(difference, v), 0.2 * refit_norm) << "family " << id;
    const double cook_refit = refit_norm * refit_norm / static_cast<double>(names.size());
    EXPECT_NEAR(std::stod(t.rows[r][t.column("cook")]), cook_refit, 0.2 * cook_refit)
        << "family " << id;
  }
}

// A LOOM-3B fit at the edge of its space: paths with H^2 + C^2 = 1 (R = 0
// with P = M = U = 0) and FM = 0, in a replicate where the estimates hold the
// constraint on the child's phenotypic variance active and FM at its lower
// bound 0 (iterated: the polish frees it).
struct ConstrainedFit {
  std::filesystem::path dir = test::scratch_dir();
  Records records;
  DiagnosedRun run;

  ConstrainedFit() {
    test::write_file(dir / "truth.params", "H 0.6\nC 0.8\nP 0\nFM 0\n");
    const auto made = test::run_command(
        kCli + " simulate --out sim --model 3b --families 300 --seed 10 --params truth.params",
        dir);
    EXPECT_EQ(made.status, 0) << made.err;
    records = records_of(test::read_file(dir / "sim.dat"));
    run = run_program("3b", dir, data_without(records, -1), true);
  }
  static const ConstrainedFit& get() {
    static const ConstrainedFit fit;
    return fit;
  }
  // A directory of its own for another run of the job (the fit's directory
  // belongs to the test that made it first).
  std::filesystem::path subdirectory(const std::string& name) const {
    const auto sub = dir / name;
    std::filesystem::create_directories(sub);
    std::filesystem::copy_file(dir / "sim.job", sub / "sim.job",
                               std::filesystem::copy_options::overwrite_existing);
    return sub;
  }
};

// The covariance matrix of a record's iterated parameters, their names and
// estimates.
struct RecordedCovariance {
  std::vector<std::string> names;
  std::vector<double> v;  // row by row
  std::map<std::string, double> estimate;
  explicit RecordedCovariance(const nlohmann::json& analysis) {
    names = analysis["fit"]["vcov"]["parameters"].get<std::vector<std::string>>();
    for (const auto& row : analysis["fit"]["vcov"]["matrix"])
      for (const auto& x : row) v.push_back(x.get<double>());
    for (const auto& p : analysis["parameters"]) estimate[p["name"]] = p["estimate"].get<double>();
  }
  // The gradient of constraint `k` (0-based) by the iterated parameters.
  std::vector<double> constraint_gradient(std::size_t k) const {
    static const char* const kPaths[] = {"H",  "C",  "Y", "Z", "M", "U", "P",
                                         "FF", "FM", "B", "I", "V", "J", "W"};
    std::vector<double> paths;
    for (const char* name : kPaths) paths.push_back(estimate.at(name));
    models::PathDerivatives d;
    models::path_derivatives(paths, d);
    std::vector<double> a(names.size(), 0.0);
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = 0; j < std::size(kPaths); ++j)
        if (names[i] == kPaths[j]) a[i] = d.constraints[k][j];
    return a;
  }
};

double dot(const std::vector<double>& x, const std::vector<double>& y) {
  return std::inner_product(x.begin(), x.end(), y.begin(), 0.0);
}

// |x|_H with H the pseudo-inverse of the covariance matrix: the Hessian of
// -ln L on the free directions of a constrained fit, where V is singular.
double h_norm_on_free_directions(const std::vector<double>& x, std::vector<double> v) {
  const int n = static_cast<int>(x.size());
  std::vector<double> vectors(v.size()), values(x.size());
  linalg::jacobi(linalg::Matrix{v.data(), n}, n, linalg::EigenOrder::as_found,
                 linalg::Matrix{vectors.data(), n}, values);
  const double largest = *std::max_element(values.begin(), values.end());
  double q = 0.0;
  for (int b = 0; b < n; ++b) {
    if (!(values[b] > 1e-10 * largest)) continue;
    double c = 0.0;
    for (int i = 0; i < n; ++i) c += vectors[b * n + i] * x[i];
    q += c * c / values[b];
  }
  return std::sqrt(q);
}

std::vector<double> deltas_of(const CsvTable& t,
                              std::size_t row,
                              const std::vector<std::string>& names) {
  std::vector<double> d;
  for (const std::string& name : names) d.push_back(std::stod(t.rows[row][t.column("delta_" + name)]));
  return d;
}

// The three families of largest Cook-type distance, then two ordinary ones.
std::vector<std::size_t> influential_and_ordinary(const CsvTable& t) {
  std::vector<std::size_t> rows(t.rows.size());
  std::iota(rows.begin(), rows.end(), std::size_t{0});
  const std::size_t cook = t.column("cook");
  std::partial_sort(rows.begin(), rows.begin() + 3, rows.end(), [&](std::size_t a, std::size_t b) {
    return std::stod(t.rows[a][cook]) > std::stod(t.rows[b][cook]);
  });
  rows.resize(3);
  for (const std::string id : {"1", "150"})
    for (std::size_t r = 0; r < t.rows.size(); ++r)
      if (t.rows[r][1] == id) rows.push_back(r);
  return rows;
}

// The one-step changes of a constrained fit keep to the tangent of the
// active constraint (V is the covariance on it), leave the path held at its
// bound there, and agree with refitting without the family. One Newton step
// misses the refit by a term of second order in the step, so relative to the
// step by about its own size |delta|_H = sqrt(p Cook), which grows with the
// family's weight in the likelihood: the tolerance is half of it, at most
// 0.2 (as for LOOM-3A).
TEST(FamilyDiagnostics, OneStepInfluenceOfAConstrainedPathModelAgreesWithRefitting) {
  const ConstrainedFit& fit = ConstrainedFit::get();
  ASSERT_EQ(fit.run.command.status, 0) << fit.run.command.err;
  const auto& analysis = fit.run.record["analyses"][0];
  const auto& optimality = analysis["fit"]["optimality"];
  ASSERT_TRUE(analysis["fit"]["converged"].get<bool>());
  ASSERT_TRUE(optimality["constraints"][0]["binding"].get<bool>()) << optimality.dump();
  ASSERT_EQ(optimality["held_at_bound"].size(), 1u) << optimality.dump();
  ASSERT_EQ(optimality["held_at_bound"][0]["parameter"], "FM");
  const RecordedCovariance cov(analysis);
  const std::vector<double> a = cov.constraint_gradient(0);
  const std::size_t fm = static_cast<std::size_t>(
      std::find(cov.names.begin(), cov.names.end(), "FM") - cov.names.begin());
  ASSERT_LT(fm, cov.names.size());

  const CsvTable& t = fit.run.families;
  ASSERT_EQ(t.rows.size(), 300u);
  for (std::size_t r : influential_and_ordinary(t)) {
    const std::string id = t.rows[r][1];
    const std::vector<double> one_step = deltas_of(t, r, cov.names);
    EXPECT_LE(std::abs(dot(a, one_step)), 1e-8 * std::sqrt(dot(a, a) * dot(one_step, one_step)))
        << "family " << id;
    EXPECT_EQ(one_step[fm], 0.0) << "family " << id;

    const DiagnosedRun refit =
        run_program("3b", fit.subdirectory("without-" + id), data_without(fit.records, std::stoi(id)), false);
    ASSERT_EQ(refit.command.status, 0) << refit.command.err;
    ASSERT_TRUE(refit.record["analyses"][0]["fit"]["converged"].get<bool>()) << "family " << id;
    std::map<std::string, double> without;
    for (const auto& p : refit.record["analyses"][0]["parameters"])
      without[p["name"]] = p["estimate"].get<double>();
    std::vector<double> refitted, difference;
    for (std::size_t i = 0; i < cov.names.size(); ++i) {
      refitted.push_back(without.at(cov.names[i]) - cov.estimate.at(cov.names[i]));
      difference.push_back(one_step[i] - refitted.back());
    }
    const double refit_norm = h_norm_on_free_directions(refitted, cov.v);
    EXPECT_LE(h_norm_on_free_directions(difference, cov.v),
              std::min(0.2, 0.5 * refit_norm) * refit_norm)
        << "family " << id;
    const double cook_refit = refit_norm * refit_norm / static_cast<double>(cov.names.size());
    EXPECT_NEAR(std::stod(t.rows[r][t.column("cook")]), cook_refit, 0.2 * cook_refit)
        << "family " << id;
  }
}

// Without the polish the covariance matrix is the optimizer's own, the
// inverse Hessian over the iterated parameters, blind to the constraint:
// the one-step changes are taken on its tangent all the same, and agree
// with those of the polished fit.
TEST(FamilyDiagnostics, WithoutThePolishTheOneStepKeepsToTheActiveConstraint) {
  const ConstrainedFit& fit = ConstrainedFit::get();
  const DiagnosedRun seed =
      run_program("3b", fit.subdirectory("seed"), data_without(fit.records, -1), true, " --no-polish");
  ASSERT_EQ(seed.command.status, 0) << seed.command.err;
  const auto& analysis = seed.record["analyses"][0];
  ASSERT_TRUE(analysis["fit"]["optimality"]["constraints"][0]["active"].get<bool>());
  const RecordedCovariance cov(analysis);
  const std::vector<double> a = cov.constraint_gradient(0);
  const RecordedCovariance polished(fit.run.record["analyses"][0]);
  for (std::size_t r : influential_and_ordinary(seed.families)) {
    const std::string id = seed.families.rows[r][1];
    const std::vector<double> one_step = deltas_of(seed.families, r, cov.names);
    EXPECT_LE(std::abs(dot(a, one_step)), 1e-8 * std::sqrt(dot(a, a) * dot(one_step, one_step)))
        << "family " << id;
    std::size_t p = 0;
    while (p < fit.run.families.rows.size() && fit.run.families.rows[p][1] != id) ++p;
    ASSERT_LT(p, fit.run.families.rows.size());
    std::vector<double> other = deltas_of(fit.run.families, p, polished.names), difference;
    for (std::size_t i = 0; i < polished.names.size(); ++i) {
      const auto at = std::find(cov.names.begin(), cov.names.end(), polished.names[i]);
      difference.push_back((at == cov.names.end() ? 0.0 : one_step[at - cov.names.begin()]) -
                           other[i]);
    }
    EXPECT_LE(h_norm_on_free_directions(difference, polished.v),
              0.2 * h_norm_on_free_directions(other, polished.v))
        << "family " << id;
  }
}

TEST(FamilyDiagnostics, TheOptionIsCheckedAndTheFileMayNotBeOneOfTheJobs) {
  const PlantedFit& fit = PlantedFit::get();
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  for (const Case& c : {Case{"sim.job sim.dat t.txt --families", 2, "--families needs a file name"},
                        Case{"sim.job sim.dat t.txt --families a.csv --families=b.csv", 2,
                             "--families given twice"},
                        Case{"sim.job sim.dat t.txt p.txt --families sim.dat", 1,
                             "FAMILIES FILE: THE FILE IS ONE OF THE JOB'S FILES"}}) {
    const auto dir = test::scratch_dir();
    std::filesystem::copy_file(fit.dir / "sim.job", dir / "sim.job");
    test::write_file(dir / "sim.dat", data_without(fit.records, -1));
    const auto run = test::run_command(kCli + " 3a " + c.args, dir);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(test::read_file(dir / "sim.dat"), data_without(fit.records, -1));
  }
}

}  // namespace
}  // namespace loomkin
