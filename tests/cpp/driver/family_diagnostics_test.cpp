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
#include <nlohmann/json.hpp>
#include <sstream>

#include "linalg/cholesky.h"
#include "models/family_simulator.h"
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

DiagnosedRun run_3a(const std::filesystem::path& dir, const std::string& data, bool families) {
  test::write_file(dir / "sim.dat", data);
  DiagnosedRun run;
  run.command = test::run_command(kCli + " 3a sim.job sim.dat t.txt p.txt --json run.json" +
                                      (families ? " --families fam.csv" : ""),
                                  dir);
  if (std::filesystem::exists(dir / "run.json"))
    run.record = nlohmann::json::parse(test::read_file(dir / "run.json"));
  if (families) run.families = read_csv(dir / "fam.csv");
  run.terse = test::read_lines(dir / "t.txt");
  return run;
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
