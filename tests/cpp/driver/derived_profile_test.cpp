// Profile intervals of derived quantities: a contrast of two paths (FF - FM)
// and a variance component of model 3B. Each bound of the contrast is
// checked by a direct fit written here, SLSQP under the model's constraints
// with FF - FM held at the bound as one more equality, from the estimates:
// -2 ln L there is the optimum + 3.841.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/profile_analysis.h"
#include "driver/run_record.h"
#include "fit/polish.h"
#include "host/stop.h"
#include "input/parameter_tables.h"
#include "models/family_simulator.h"
#include "optim/slsqp.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

constexpr double kQuantile95 = 3.841458820694124;
constexpr std::size_t kAll = 26, kConstraints = 10, kFF = 7, kFM = 8;
// H C P FF FM B I and the means and variances.
constexpr std::size_t kFreeIndex[] = {0,  1,  6,  7,  8,  9,  10, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25};

// Model 3B over the free parameters with FF - FM - held as the last
// constraint; the others fixed at `base`.
class ContrastHeld final : public optim::SlsqpProblem {
 public:
  ContrastHeld(std::vector<double> base, double held) : x_(std::move(base)), held_(held) {}
  double evaluate(std::span<const double> x,
                  std::span<double> grad,
                  std::span<double> c,
                  std::span<double> jac) override {
    for (std::size_t k = 0; k < std::size(kFreeIndex); ++k) x_[kFreeIndex[k]] = x[k];
    double fx = 0.0;
    std::vector<double> gx(kAll), cc(kConstraints), cjac(kConstraints * kAll);
    fit::model_gradient(4)(fx, x_, gx, cc, cjac);
    std::copy(cc.begin(), cc.end(), c.begin());
    c[kConstraints] = x_[kFF] - x_[kFM] - held_;
    if (grad.empty()) return fx;
    const std::size_t m = kConstraints + 1;
    for (std::size_t k = 0; k < std::size(kFreeIndex); ++k) {
      grad[k] = gx[kFreeIndex[k]];
      for (std::size_t r = 0; r < kConstraints; ++r)
        jac[r + m * k] = cjac[r + kConstraints * kFreeIndex[k]];
      jac[kConstraints + m * k] = kFreeIndex[k] == kFF ? 1.0 : kFreeIndex[k] == kFM ? -1.0 : 0.0;
    }
    return fx;
  }

 private:
  std::vector<double> x_;
  double held_;
};

TEST(DerivedProfile, TheContrastsBoundsAreWhereADirectConstrainedFitRisesByTheQuantile) {
  const std::filesystem::path dir = test::scratch_dir();
  models::SimulationSettings settings;
  settings.families = 600;
  settings.seed = 17;
  const models::Parameters3b truth = models::default_parameters_3b();
  {
    std::ofstream data(dir / "sim.dat");
    models::simulate_families(models::parameters_3a_from_paths(truth), settings, data);
    std::ofstream job(dir / "sim.job");
    models::write_simulation_job_3b(settings, truth, job);
  }
  std::string problem;
  driver::JobOptions options;
  options.profile = *driver::profile_request("FF-FM,GENETIC_CHILD,RGE", problem);
  driver::RunRecord record;
  // The families stay in the family area after the run, for the direct fits.
  driver::run_job(driver::Program::loom3b,
                  {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                   (dir / "sim.txt").string(), (dir / "sim.plx").string()},
                  record, input::FamilyCapacity::area, options);
  const driver::AnalysisRecord& a = record.analyses.at(0);
  ASSERT_TRUE(a.fit->converged);
  ASSERT_EQ(a.profile.size(), 3u);
  const driver::ProfileRecord& contrast = a.profile[0];
  EXPECT_EQ(contrast.parameter, "FF-FM");
  std::vector<double> estimates;
  for (const driver::ParameterRecord& p : a.parameters) estimates.push_back(*p.estimate);
  EXPECT_NEAR(contrast.estimate, estimates[kFF] - estimates[kFM], 1e-12);
  const double optimum = a.fit->minus_2_ln_l;
  for (const auto& [bound, status] : {std::pair{contrast.lower, contrast.lower_status},
                                      {contrast.upper, contrast.upper_status}}) {
    ASSERT_EQ(status, "ok");
    ContrastHeld held(estimates, *bound);
    std::vector<double> x0, lower, upper;
    const input::ModelParameters& table = input::model3b_parameters();
    for (std::size_t i : kFreeIndex) {
      x0.push_back(estimates[i]);
      lower.push_back(table.lower(static_cast<int>(i + 1)));
      upper.push_back(table.upper(static_cast<int>(i + 1)));
    }
    std::vector<optim::ConstraintKind> kinds(kConstraints, optim::ConstraintKind::inequality);
    kinds.push_back(optim::ConstraintKind::equality);
    optim::SlsqpSettings s;
    s.f_tolerance = 1e-10;
    s.max_evaluations = 20000;
    const optim::SlsqpResult r = optim::slsqp(held, x0, lower, upper, kinds, s);
    EXPECT_NEAR(2.0 * r.f, optimum + kQuantile95, 0.01) << *bound;
  }
  // The components: the children's genetic share and the genotype-
  // environment correlation, each with both bounds around its estimate.
  for (std::size_t k = 1; k < 3; ++k) {
    const driver::ProfileRecord& p = a.profile[k];
    SCOPED_TRACE(p.parameter);
    ASSERT_TRUE(p.lower && p.upper) << p.lower_reason << p.upper_reason;
    EXPECT_LT(*p.lower, p.estimate);
    EXPECT_GT(*p.upper, p.estimate);
  }
  EXPECT_NEAR(a.profile[1].estimate, a.model_3b->components[0], 1e-12);
}

TEST(DerivedProfile, AComponentOfModel3aOrAContrastOfUnknownNamesStopsTheRun) {
  std::string problem;
  const std::vector<std::string_view> names = {"UPF", "R13", "R15"};
  driver::ProfileRequest ok = *driver::profile_request("R13-R15,r13+UPF", problem);
  EXPECT_NO_THROW(driver::check_profile_names(ok, names, "LOOM-3A"));
  for (const char* bad : {"GENETIC_CHILD", "R13-R99", "R13-R13", "R13*R15"}) {
    EXPECT_THROW(
        driver::check_profile_names(*driver::profile_request(bad, problem), names, "LOOM-3A"),
        host::Stop)
        << bad;
  }
}

}  // namespace
}  // namespace loomkin
