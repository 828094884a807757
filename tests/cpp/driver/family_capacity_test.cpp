// Jobs of more families than the family data area holds: the C++ API and
// the CLI read them all, the exported programs stop at the area's limit and
// say how to run them; a job that fits both gives the same results both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "driver/entry_points.h"
#include "input/family_store.h"
#include "loomkin/driver.h"
#include "loomkin/input.h"
#include "models/family_simulator.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

constexpr int kFamilies = 2000;  // of 0 to 3 children: at most 20,000 values
constexpr int kCopies = 3;       // the large job holds every family three times

// Names the files of one job, blank-padded to 60 characters for the exports.
std::string fixed(const std::filesystem::path& path) {
  std::string name = path.string();
  name.resize(60, ' ');
  return name;
}

class FamilyCapacity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(test::scratch_dir() / "capacity");
    std::filesystem::create_directories(*dir_);
    models::SimulationSettings settings;
    settings.families = kFamilies;
    settings.min_children = 0;
    settings.max_children = 3;
    settings.seed = 41;
    std::ostringstream once;
    models::simulate_families(models::default_parameters_3a(), settings, once);
    test::write_file(*dir_ / "once.dat", once.str());
    // The same families again under other IDs: the likelihood of the large
    // job is that of the small one times kCopies.
    std::string copies;
    for (int copy = 0; copy < kCopies; ++copy) {
      std::istringstream lines(once.str());
      for (std::string line; std::getline(lines, line);) {
        char id[8];
        std::snprintf(id, sizeof id, "%6d", std::stoi(line.substr(0, 6)) + 100000 * copy);
        copies += id + line.substr(6) + "\n";
      }
    }
    test::write_file(*dir_ / "copies.dat", copies);
    std::ofstream job(*dir_ / "fit.job");
    models::write_simulation_job(settings, job);
  }
  static void TearDownTestSuite() { delete dir_; }

  driver::JobFileNames names(const std::string& data, const std::string& stem) const {
    return {(*dir_ / "fit.job").string(), (*dir_ / data).string(), (*dir_ / (stem + ".terse")).string(),
            (*dir_ / (stem + ".prolix")).string()};
  }
  static const driver::FitRecord& fit_of(const driver::RunRecord& record) {
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.analyses.size(), 1u);
    return *record.analyses.at(0).fit;
  }

  static std::filesystem::path* dir_;
};
std::filesystem::path* FamilyCapacity::dir_ = nullptr;

struct Holding {
  std::int32_t held = -1, nfam = -1;
  double nx = -1;
};
Holding famdat_holding() {
  Holding h;
  famdat_held_(&h.held, &h.nfam, &h.nx);
  return h;
}

TEST_F(FamilyCapacity, TheApiReadsMoreFamiliesThanTheAreaHoldsAndLeavesTheAreaMarked) {
  driver::RunRecord once, copies;
  driver::run_job(driver::Program::loom3a, names("once.dat", "once"), once);
  driver::run_job(driver::Program::loom3a, names("copies.dat", "copies"), copies);
  ASSERT_TRUE(copies.data);
  EXPECT_EQ(copies.data->families, kCopies * kFamilies);
  EXPECT_EQ(copies.data->values, kCopies * once.data->values);
  EXPECT_GT(copies.data->values, input::kMaxStoredValues);

  // The area does not hold the job's families, and says so.
  EXPECT_EQ(famdat_.nfam, 0);
  const Holding h = famdat_holding();
  EXPECT_EQ(h.held, 0);
  EXPECT_EQ(h.nfam, kCopies * kFamilies);
  EXPECT_EQ(h.nx, static_cast<double>(copies.data->values));
  EXPECT_EQ(input::job_families().families, 0);

  // Every family three times: -2 ln L three times that of the families once
  // at the same optimum, the standard errors 1/sqrt(3) of theirs.
  const driver::FitRecord& a = fit_of(once);
  const driver::FitRecord& b = fit_of(copies);
  EXPECT_NEAR(b.minus_2_ln_l / (kCopies * a.minus_2_ln_l), 1.0, 1e-6);
  const auto& pa = once.analyses[0].parameters;
  const auto& pb = copies.analyses[0].parameters;
  ASSERT_EQ(pa.size(), pb.size());
  for (std::size_t k = 0; k < pa.size(); ++k) {
    SCOPED_TRACE(pa[k].name);
    ASSERT_TRUE(pa[k].estimate && pb[k].estimate);
    EXPECT_NEAR(*pb[k].estimate, *pa[k].estimate, 2e-3 * std::max(1.0, std::fabs(*pa[k].estimate)));
    if (pa[k].standard_error && pb[k].standard_error) {
      EXPECT_NEAR(*pb[k].standard_error * std::sqrt(double(kCopies)), *pa[k].standard_error,
                  0.05 * *pa[k].standard_error);
    }
  }
}

TEST_F(FamilyCapacity, AJobThatFitsTheAreaGivesTheSameResultsEitherWay) {
  driver::RunRecord by_area, by_store;
  driver::run_job(driver::Program::loom3a, names("once.dat", "area"), by_area,
                  input::FamilyCapacity::area);
  const loomkin_famdat area_after = famdat_;
  driver::run_job(driver::Program::loom3a, names("once.dat", "store"), by_store);
  EXPECT_EQ(std::memcmp(&area_after, &famdat_, sizeof famdat_), 0);
  EXPECT_EQ(famdat_holding().held, 1);
  EXPECT_EQ(famdat_holding().nfam, famdat_.nfam);

  const driver::FitRecord& a = fit_of(by_area);
  const driver::FitRecord& b = fit_of(by_store);
  EXPECT_EQ(a.minus_2_ln_l, b.minus_2_ln_l);
  EXPECT_EQ(a.function_evaluations, b.function_evaluations);
  const auto& pa = by_area.analyses[0].parameters;
  const auto& pb = by_store.analyses[0].parameters;
  ASSERT_EQ(pa.size(), pb.size());
  for (std::size_t k = 0; k < pa.size(); ++k) {
    EXPECT_EQ(pa[k].estimate, pb[k].estimate) << pa[k].name;
    EXPECT_EQ(pa[k].standard_error, pb[k].standard_error) << pa[k].name;
    EXPECT_EQ(pa[k].u_score, pb[k].u_score) << pa[k].name;
  }
  // The reports alike but for the file names, the timer and the page
  // headers' date stamps (the two runs may fall in different seconds).
  auto body = [](const std::filesystem::path& terse) {
    std::string kept;
    for (const std::string& line : test::mask_run_stamps(test::read_lines(terse)))
      if (line.find("FILE:") == std::string::npos) kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(body(*dir_ / "area.terse"), body(*dir_ / "store.terse"));
}

TEST_F(FamilyCapacity, TheCliReadsMoreFamiliesThanTheAreaHolds) {
  const auto run = test::run_command(
      std::string(LOOMKIN_CLI) + " 3a fit.job copies.dat cli.terse cli.prolix --json cli.json", *dir_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const nlohmann::json record = nlohmann::json::parse(test::read_file(*dir_ / "cli.json"));
  EXPECT_EQ(record["data"]["families"], kCopies * kFamilies);
  EXPECT_TRUE(record["complete"].get<bool>());
  EXPECT_NE(test::read_file(*dir_ / "cli.terse").find("NO. OF FAMILIES    =   6000"),
            std::string::npos);
}

TEST_F(FamilyCapacity, TheExportedProgramStopsAtTheAreaLimitAndSaysHowToRunTheJob) {
  const std::string job = fixed(*dir_ / "fit.job"), data = fixed(*dir_ / "copies.dat"),
                    terse = fixed(*dir_ / "exported.terse"), prolix = fixed(*dir_ / "exported.prolix");
  EXPECT_EXIT(loom3a_(job.c_str(), data.c_str(), terse.c_str(), prolix.c_str()),
              ::testing::ExitedWithCode(1), "");
  const std::string report = test::read_file(*dir_ / "exported.terse");
  EXPECT_NE(report.find("** MAXIMUM NUMBER OF"), std::string::npos) << report;
  EXPECT_NE(report.find("LARGER JOBS RUN WITHOUT THIS LIMIT: loomkin 3a|3b (COMMAND LINE)"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace loomkin
