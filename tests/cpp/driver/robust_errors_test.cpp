// Standard errors robust to the clustering of nuclear families by FID: the
// sandwich of a three-generation pedigree as computed by hand from finite
// differences of each family's term of -2 ln L; with one nuclear family per
// FID it agrees with the model's standard errors; a copy of every family
// inside its own FID doubles the information the model believes in but not
// the robust one.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/family_ids.h"
#include "models/family_terms.h"
#include "models/model_point.h"
#include "models/shared_likelihood.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

using driver::Program;

test::CommandResult run_cli(const std::string& arguments, const std::filesystem::path& dir) {
  return test::run_command(std::string(LOOMKIN_CLI) + " " + arguments, dir);
}

std::filesystem::path simulated(const std::string& name, const std::string& options) {
  const auto dir = test::scratch_dir() / name;
  std::filesystem::create_directories(dir);
  const test::CommandResult sim = run_cli("simulate --out s --pedigree csv " + options, dir);
  EXPECT_EQ(sim.status, 0) << sim.err;
  return dir;
}

nlohmann::json fit_cli(const std::filesystem::path& dir,
                       const char* program,
                       const std::string& data,
                       std::string* terse = nullptr) {
  const test::CommandResult run = run_cli(std::string(program) + " s.ped.job " + data +
                                              " t.txt p.txt --json run.json",
                                          dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  if (terse) *terse = test::read_file(dir / "t.txt");
  return nlohmann::json::parse(test::read_file(dir / "run.json"));
}

// The per-family terms of -2 ln L of the job's families at `xall`.
std::vector<double> family_terms(Program program, const std::vector<double>& xall) {
  const models::ModelPoint point =
      program == Program::loom3a ? models::model_point_3a(xall) : models::model_point_3b(xall);
  std::vector<double> terms;
  models::visit_family_terms(models::family_area_data(), point.model(),
                             [&](const models::FamilyTerm& t) { terms.push_back(t.minus_2_ln_l); });
  return terms;
}

// The sandwich by hand: each family's score by central differences of its
// term of -2 ln L (an equated parameter moving with its partner), summed
// over the families of each FID, then V (sum s s') V.
std::vector<double> sandwich_by_hand(Program program, const driver::RunRecord& record) {
  const driver::AnalysisRecord& a = record.analyses.front();
  const driver::FitRecord& fit = *a.fit;
  const std::size_t p = fit.vcov_parameters.size();
  // The FID of each stored family, by the family's number.
  std::map<std::string, std::size_t> fid_index;
  std::vector<std::size_t> cluster;
  for (const input::FamilyId& id : input::family_ids()) {
    std::size_t n = 0;
    std::from_chars(id.text.data(), id.text.data() + id.text.size(), n);
    const std::string& fid = record.data->counts.pedigree->families.at(n - 1).fid;
    cluster.push_back(fid_index.try_emplace(fid, fid_index.size()).first->second);
  }
  std::vector<double> xall;
  for (const driver::ParameterRecord& q : a.parameters) xall.push_back(*q.estimate);
  std::vector<double> scores(fid_index.size() * p, 0.0);
  for (std::size_t k = 0; k < p; ++k) {
    std::size_t at = 0;
    while (a.parameters[at].name != fit.vcov_parameters[k]) ++at;
    const double h = 1e-5 * std::max(1.0, std::abs(xall[at]));
    std::vector<double> up = xall, down = xall;
    for (std::size_t i = 0; i < a.parameters.size(); ++i) {
      const driver::ParameterRecord& q = a.parameters[i];
      if (q.name != fit.vcov_parameters[k] && q.equal_to != fit.vcov_parameters[k]) continue;
      up[i] += h;
      down[i] -= h;
    }
    const std::vector<double> plus = family_terms(program, up), minus = family_terms(program, down);
    EXPECT_EQ(plus.size(), cluster.size());
    for (std::size_t f = 0; f < cluster.size(); ++f)
      scores[cluster[f] * p + k] += (plus[f] - minus[f]) / (2.0 * h) / 2.0;  // of -ln L
  }
  std::vector<double> meat(p * p, 0.0), robust(p * p, 0.0);
  for (std::size_t c = 0; c < fid_index.size(); ++c)
    for (std::size_t r = 0; r < p; ++r)
      for (std::size_t s = 0; s < p; ++s) meat[r * p + s] += scores[c * p + r] * scores[c * p + s];
  const std::vector<double>& v = fit.vcov;
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t s = 0; s < p; ++s)
      for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
          robust[r * p + s] += v[r * p + i] * meat[i * p + j] * v[j * p + s];
  return robust;
}

TEST(RobustErrors, TheSandwichOfAThreeGenerationPedigreeIsTheOneComputedByHand) {
  const auto dir = simulated("hand", "--model 3b --families 80 --children 1:3 --seed 12 "
                                     "--generations 3");
  for (const Program program : {Program::loom3a, Program::loom3b}) {
    SCOPED_TRACE(program == Program::loom3a ? "3a" : "3b");
    driver::RunRecord record;
    driver::run_job(program,
                    {(dir / "s.ped.job").string(), (dir / "s.ped.csv").string(),
                     (dir / "t.txt").string(), (dir / "p.txt").string()},
                    record);
    ASSERT_EQ(record.analyses.size(), 1u);
    const driver::AnalysisRecord& a = record.analyses.front();
    ASSERT_TRUE(a.fit && !a.fit->vcov.empty());
    EXPECT_GT(record.data->counts.pedigree->counts.families.persons_in_several_families, 0);
    EXPECT_EQ(a.fit->robust_clusters, 40);  // two nuclear families in each FID
    const std::size_t p = a.fit->vcov_parameters.size();
    ASSERT_EQ(a.fit->vcov_robust.size(), p * p);
    const std::vector<double> expected = sandwich_by_hand(program, record);
    for (std::size_t r = 0; r < p; ++r)
      for (std::size_t s = 0; s < p; ++s) {
        const double scale = std::sqrt(expected[r * p + r] * expected[s * p + s]);
        EXPECT_NEAR(a.fit->vcov_robust[r * p + s], expected[r * p + s], 1e-6 * scale)
            << a.fit->vcov_parameters[r] << " " << a.fit->vcov_parameters[s];
      }
    // Each parameter with a standard error has its robust one, and the
    // report lists both.
    const std::string terse = test::read_file(dir / "t.txt");
    EXPECT_NE(terse.find(" STANDARD ERRORS ROBUST TO THE CLUSTERING OF THE NUCLEAR FAMILIES BY FID\n"
                         " (A SANDWICH FROM THE SCORES OF THE FAMILIES OF EACH OF 40 FIDS;\n"),
              std::string::npos);
    for (const driver::ParameterRecord& q : a.parameters) {
      EXPECT_EQ(q.se_robust.has_value(), q.standard_error.has_value()) << q.name;
      if (!q.se_robust) continue;
      std::size_t k = 0;
      while (a.fit->vcov_parameters[k] != q.name) ++k;
      EXPECT_DOUBLE_EQ(*q.se_robust, std::sqrt(a.fit->vcov_robust[k * p + k]));
      char ratio[16];
      std::snprintf(ratio, sizeof ratio, "%15.3f", *q.se_robust / *q.standard_error);
      std::string name = q.name;
      name.resize(9, ' ');
      EXPECT_NE(terse.find("\n " + name), std::string::npos) << q.name;
      EXPECT_NE(terse.find(std::string(ratio) + "\n"), std::string::npos) << q.name;
    }
  }
}

// A copy of every person of the pedigree under new IIDs in the same FID:
// each FID then holds the same nuclear family twice.
std::string with_each_family_twice(const std::string& csv) {
  std::istringstream in(csv);
  std::string header, line, copies;
  std::getline(in, header);
  std::string text = header + "\n";
  while (std::getline(in, line)) {
    text += line + "\n";
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    for (std::size_t k : {1, 2, 3, 5})
      if (k < fields.size() && !fields[k].empty() && fields[k] != "0") fields[k] += "_copy";
    for (std::size_t k = 0; k < fields.size(); ++k) copies += (k ? "," : "") + fields[k];
    copies += "\n";
  }
  return text + copies;
}

struct OneFamilyPerFid {
  std::filesystem::path dir = simulated("single", "--model 3b --families 2000 --seed 7");
  nlohmann::json once[2], twice[2];
  std::string terse_once[2], terse_twice[2];
  OneFamilyPerFid() {
    test::write_file(dir / "twice.csv",
                     with_each_family_twice(test::read_file(dir / "s.ped.csv")));
    for (int k = 0; k < 2; ++k) {
      const char* program = k == 0 ? "3a" : "3b";
      once[k] = fit_cli(dir, program, "s.ped.csv", &terse_once[k]);
      twice[k] = fit_cli(dir, program, "twice.csv", &terse_twice[k]);
    }
  }
  static const OneFamilyPerFid& get() {
    static const OneFamilyPerFid fits;
    return fits;
  }
};

// With each FID a single nuclear family of data drawn from the model, the
// sandwich estimates the same covariance as the inverse information. Over
// n = 2000 FIDs the relative sampling error of a robust variance is about
// sqrt((kurtosis of the score - 1) / n): 0.03 for a normal score (a mean's),
// up to about 0.08 for the chi-square-like score of a variance, so about
// half that for a standard error. Every ratio within 0.88 to 1.12 (at least
// three of those errors) and their mean within 0.97 to 1.03 (the mean of
// over 20 ratios) are then sure for data from the model, and fail for a
// sandwich that is off by its factor of 2 or uses the wrong scale.
TEST(RobustErrors, WithOneNuclearFamilyPerFidTheyAgreeWithTheModelsStandardErrors) {
  const OneFamilyPerFid& fits = OneFamilyPerFid::get();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "3a" : "3b");
    const nlohmann::json& a = fits.once[k]["analyses"].back();
    ASSERT_TRUE(a["fit"]["converged"].get<bool>());
    EXPECT_EQ(fits.once[k]["data"]["pedigree"]["persons_in_several_families"], 0);
    EXPECT_EQ(a["fit"]["vcov_robust"]["clusters"], 2000);
    double sum = 0.0;
    int n = 0;
    for (const nlohmann::json& q : a["parameters"]) {
      if (q["standard_error"].is_null()) {
        EXPECT_TRUE(q["se_robust"].is_null());
        continue;
      }
      const double ratio = q["se_robust"].get<double>() / q["standard_error"].get<double>();
      EXPECT_GT(ratio, 0.88) << q["name"];
      EXPECT_LT(ratio, 1.12) << q["name"];
      sum += ratio;
      ++n;
    }
    ASSERT_GT(n, 15);
    EXPECT_NEAR(sum / n, 1.0, 0.03);
    // No FID holds two families: the report has no table of robust errors.
    EXPECT_EQ(fits.terse_once[k].find("ROBUST TO THE CLUSTERING"), std::string::npos);
  }
}

// The copy doubles -2 ln L: the estimates stay, the model's variances halve
// (its standard errors shrink by sqrt 2), while each FID's score doubles, so
// that the sandwich V B V = (V/2) (4 B) (V/2) stays as it was.
TEST(RobustErrors, AFamilyTwiceInItsFidDoublesTheModelsInformationButNotTheRobustOne) {
  const OneFamilyPerFid& fits = OneFamilyPerFid::get();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "3a" : "3b");
    const nlohmann::json& a = fits.once[k]["analyses"].back();
    const nlohmann::json& b = fits.twice[k]["analyses"].back();
    EXPECT_EQ(fits.twice[k]["data"]["pedigree"]["nuclear_families"], 4000);
    EXPECT_EQ(b["fit"]["vcov_robust"]["clusters"], 2000);
    EXPECT_NEAR(b["fit"]["minus_2_ln_l"].get<double>(), 2 * a["fit"]["minus_2_ln_l"].get<double>(),
                1e-6 * std::abs(a["fit"]["minus_2_ln_l"].get<double>()));
    int compared = 0;
    for (std::size_t i = 0; i < a["parameters"].size(); ++i) {
      const nlohmann::json& x = a["parameters"][i];
      const nlohmann::json& y = b["parameters"][i];
      if (x["se_robust"].is_null()) continue;
      SCOPED_TRACE(x["name"].get<std::string>());
      const double se = x["standard_error"].get<double>();
      const double robust = x["se_robust"].get<double>();
      EXPECT_NEAR(y["estimate"].get<double>(), x["estimate"].get<double>(), 1e-3 * se);
      EXPECT_NEAR(y["standard_error"].get<double>() * std::sqrt(2.0), se, 1e-4 * se);
      EXPECT_NEAR(y["se_robust"].get<double>(), robust, 1e-4 * robust);
      EXPECT_NEAR(y["se_robust"].get<double>() / y["standard_error"].get<double>(),
                  std::sqrt(2.0) * robust / se, 1e-4 * robust / se);
      ++compared;
    }
    EXPECT_GT(compared, 15);
    // Each FID holds two families: the report shows both kinds of errors.
    EXPECT_NE(fits.terse_twice[k].find("STANDARD ERRORS ROBUST TO THE CLUSTERING OF THE NUCLEAR "
                                       "FAMILIES BY FID\n (A SANDWICH FROM THE SCORES OF THE "
                                       "FAMILIES OF EACH OF 2000 FIDS;"),
              std::string::npos);
  }
}

TEST(RobustErrors, DataThatAreNotAPedigreeHaveNone) {
  const OneFamilyPerFid& fits = OneFamilyPerFid::get();
  const test::CommandResult run =
      run_cli("3a s.job s.dat role.txt role.plx --json role.json", fits.dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json a =
      nlohmann::json::parse(test::read_file(fits.dir / "role.json"))["analyses"].front();
  EXPECT_TRUE(a["fit"]["vcov_robust"].is_null());
  for (const nlohmann::json& q : a["parameters"]) EXPECT_TRUE(q["se_robust"].is_null());
}

}  // namespace
}  // namespace loomkin
