// The verdict on whole fits: the bundled example's analyses converge, the
// final-point standard errors in natural units against a Hessian computed
// here, a fit that ends far from the optimum flagged in the report, on the
// console and in the record, a parameter the data hold at a bound and a
// parameter the data cannot move named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/job_run.h"
#include "input/analysis_terse.h"
#include "input/family_store.h"
#include "linalg/cholesky.h"
#include "models/family_simulator.h"
#include "models/likelihood_3a.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

// Families of a simulation with a job file whose analysis section is
// `analyses` (ending with its "<EOF>" card).
void simulate(const std::filesystem::path& dir,
              const models::Parameters3a& truth,
              const models::SimulationSettings& settings,
              const std::string& analyses,
              bool model_3b) {
  std::ofstream data(dir / "sim.dat");
  models::simulate_families(truth, settings, data);
  std::ostringstream job;
  models::write_simulation_job(settings, job);
  std::string text = job.str();
  // The job ends with an empty LOOM-3B section.
  if (model_3b)
    text = text.substr(0, text.rfind("<EOF>")) + analyses;
  else
    text = text.substr(0, text.find("<EOF>") + 6) + analyses;
  std::ofstream(dir / "sim.job") << text;
}

TEST(FitVerdict, TheBundledExampleAnalysesConverge) {
  test::JobRun job;
  job.run(driver::Program::loom3a, LOOMKIN_EXAMPLES "/nuclear.job",
          LOOMKIN_EXAMPLES "/nuclear.dat");
  ASSERT_EQ(job.record.analyses.size(), 3u);
  for (const driver::AnalysisRecord& a : job.record.analyses) {
    ASSERT_TRUE(a.fit && a.fit->optimality);
    EXPECT_TRUE(a.fit->converged) << "analysis " << a.number;
    EXPECT_LE(a.fit->optimality->predicted_decrease, 0.01);
    EXPECT_TRUE(a.fit->optimality->unidentified.empty());
    // The summary's UK-1U describes the polished point the report shows.
    ASSERT_LT(a.fit->polish.fx_after, a.fit->polish.fx_before);
    EXPECT_EQ(a.fit->score_statistic, a.fit->optimality->predicted_decrease);
  }
  EXPECT_EQ(job.lines_containing("HAS NOT REACHED THE OPTIMUM"), 0u);
  EXPECT_EQ(job.console.find("HAS NOT REACHED"), std::string::npos);
  // 2 (equalities) and 3 (spouse correlations 0) are nested in 1; 3 fixes
  // R14 = R23 = 0, which holds 2's R23 = R14, but frees R34 apart from R12.
  const driver::LikelihoodRatioTable t = driver::likelihood_ratios(job.record.analyses);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].restricted, 2);
  EXPECT_EQ(t.entries[0].df, 2);
  EXPECT_EQ(t.entries[1].restricted, 3);
  EXPECT_EQ(t.entries[1].df, 4);
  ASSERT_EQ(t.omitted.size(), 1u);
  EXPECT_EQ(t.omitted[0].analysis, 3);
  EXPECT_EQ(t.omitted[0].previous, 2);
  EXPECT_EQ(t.omitted[0].reason, driver::MissingRatio::not_nested);
}

// Central differences of the exact gradient at two steps, h and h/2,
// combined by Richardson's rule: each element to about h^4.
std::vector<double> richardson_hessian(std::vector<double> x) {
  const std::size_t n = x.size();
  std::vector<double> h(n * n), gp(n), gm(n), cc(1), cjac(n);
  auto column = [&](std::size_t k, double step, std::vector<double>& out) {
    double fx = 0.0;
    const double xk = x[k];
    x[k] = xk + step;
    models::fun3a_gradient(fx, x, gp, cc, cjac);
    x[k] = xk - step;
    models::fun3a_gradient(fx, x, gm, cc, cjac);
    x[k] = xk;
    for (std::size_t j = 0; j < n; ++j) out[j] = (gp[j] - gm[j]) / (2.0 * step);
  };
  std::vector<double> coarse(n), fine(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double step = 1e-4 * std::max(std::abs(x[k]), 0.1);
    column(k, step, coarse);
    column(k, step / 2.0, fine);
    for (std::size_t j = 0; j < n; ++j) h[k * n + j] = (4.0 * fine[j] - coarse[j]) / 3.0;
  }
  return h;
}

TEST(FitVerdict, StandardErrorsInNaturalUnitsAreThoseOfTheExactHessian) {
  // Means about 100 and variances about 200: FX near 10^4.
  models::Parameters3a truth = models::default_parameters_3a();
  for (int v = 0; v < 6; ++v) {
    truth[static_cast<std::size_t>(v)] = 100.0 + 5.0 * v;
    truth[static_cast<std::size_t>(6 + v)] = 200.0 - 10.0 * v;
  }
  models::SimulationSettings settings;
  settings.families = 700;
  settings.seed = 7;
  test::JobRun job;
  simulate(job.dir, truth, settings,
           "PA ()\nIT (UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC,R12,R13,R14,\n"
           "    R15,R16,R23,R24,R25,R26,R34,R35,R36,R45,R46,R56,R55,R66,R65)\n<EOF>\n",
           false);
  job.run(driver::Program::loom3a, (job.dir / "sim.job").string(), (job.dir / "sim.dat").string());
  ASSERT_EQ(job.record.analyses.size(), 1u);
  const driver::AnalysisRecord& a = job.record.analyses[0];
  ASSERT_TRUE(a.fit);
  EXPECT_TRUE(a.fit->converged);
  ASSERT_EQ(a.fit->covariance, driver::CovarianceStatus::obtained);

  // The families stay in the family data area after the run.
  std::vector<double> x;
  for (const driver::ParameterRecord& p : a.parameters) x.push_back(*p.estimate);
  std::vector<double> h = richardson_hessian(x);
  double logdet = 0.0;
  ASSERT_EQ(linalg::invert(linalg::Matrix{h.data(), 30}, 30, logdet), 0);
  for (std::size_t i = 0; i < 30; ++i) {
    const double exact = std::sqrt(h[i * 30 + i]);
    ASSERT_TRUE(a.parameters[i].standard_error);
    EXPECT_NEAR(*a.parameters[i].standard_error / exact, 1.0, 0.02) << a.parameters[i].name;
  }
}

// Families of the simulator's path model, fitted from the default starting
// values (START=0: not the automatic ones) with the genetic path J of the
// index free: the seed's fit stops far from the optimum.
const char kDefaultStarts3b[] =
    "CC  J fixed at 0\n"
    "PA ()\n"
    "IT (H,C,P,FF,FM,B,I,\n"
    "    UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)(START=0)\n"
    "CC  J free\n"
    "PA ()\n"
    "IT (H,C,P,FF,FM,B,I,J,\n"
    "    UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)(START=0)\n"
    "<EOF>\n";

TEST(FitVerdict, ASeedFitEndingFarAboveTheOptimumIsFlagged) {
  const models::Parameters3b paths = models::default_parameters_3b();
  models::SimulationSettings settings;
  settings.families = 1500;
  settings.seed = 1;
  test::JobRun job;
  simulate(job.dir, models::parameters_3a_from_paths(paths), settings, kDefaultStarts3b, true);
  driver::JobOptions seed;
  seed.polish = false;
  job.run(driver::Program::loom3b, (job.dir / "sim.job").string(), (job.dir / "sim.dat").string(),
          seed);
  ASSERT_EQ(job.record.analyses.size(), 2u);
  const driver::FitRecord& restricted = *job.record.analyses[0].fit;
  const driver::FitRecord& general = *job.record.analyses[1].fit;
  // The general analysis contains the restricted one: it ends at least
  // this far above its own optimum.
  const double above = general.minus_2_ln_l - restricted.minus_2_ln_l;
  ASSERT_GT(above, 0.01);
  EXPECT_TRUE(restricted.converged);
  EXPECT_FALSE(general.converged);
  EXPECT_GE(general.optimality->predicted_decrease, 0.01);

  char amount[32];
  std::snprintf(amount, sizeof amount, "%.3G", general.optimality->predicted_decrease);
  const std::string warning =
      " *** WARNING: THE FIT HAS NOT REACHED THE OPTIMUM (-2 LN L COULD "
      "FALL BY ABOUT " +
      std::string(amount) + ") ***";
  EXPECT_EQ(job.lines_containing(warning), 1u) << warning;
  EXPECT_EQ(job.lines_containing("HAS NOT REACHED THE OPTIMUM"), 1u);
  EXPECT_NE(job.console.find("LOOM-3B: ANALYSIS 2 HAS NOT REACHED THE OPTIMUM"), std::string::npos)
      << job.console;

  // The pair is nested but has no test.
  const driver::LikelihoodRatioTable t = driver::likelihood_ratios(job.record.analyses);
  EXPECT_TRUE(t.entries.empty());
  ASSERT_EQ(t.omitted.size(), 1u);
  EXPECT_EQ(t.omitted[0].reason, driver::MissingRatio::not_converged);
}

TEST(FitVerdict, AParameterTheDataCannotMoveIsNamed) {
  // With one child per family nothing depends on the residual path B of
  // the child's environment.
  models::SimulationSettings settings;
  settings.families = 1000;
  settings.min_children = settings.max_children = 1;
  settings.seed = 5;
  test::JobRun job;
  simulate(job.dir, models::parameters_3a_from_paths(models::default_parameters_3b()), settings,
           "PA (H=0.3,C=0.3,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3)\n"
           "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n<EOF>\n",
           true);
  job.run(driver::Program::loom3b, (job.dir / "sim.job").string(), (job.dir / "sim.dat").string());
  ASSERT_EQ(job.record.analyses.size(), 1u);
  const driver::FitRecord& f = *job.record.analyses[0].fit;
  ASSERT_TRUE(f.optimality);
  EXPECT_EQ(f.optimality->unidentified, std::vector<std::string>{"B"});
  EXPECT_EQ(job.lines_containing(" B IS NOT IDENTIFIED BY THESE DATA"), 1u);
}

TEST(FitVerdict, AParameterTheDataHoldAtABoundIsNamedEverywhere) {
  // The children's phenotypes mirrored: the parent-child correlations of
  // the phenotype turn negative and the cultural path C, bounded below by
  // 0, would go below it.
  test::JobRun job;
  job.run(driver::Program::loom3b,
          test::job_with_card_after_fm(LOOMKIN_TEST_DATA "/fit3b/small.job",
                                       "TX IF (PO EQ 3) PH = 20 - PH\n", job.dir),
          LOOMKIN_TEST_DATA "/fit3b/small.dat");
  ASSERT_EQ(job.record.analyses.size(), 1u);
  const driver::FitRecord& f = *job.record.analyses[0].fit;
  ASSERT_TRUE(f.optimality);
  ASSERT_EQ(f.optimality->held_at_bound.size(), 1u);
  EXPECT_EQ(f.optimality->held_at_bound[0].parameter, "C");
  EXPECT_EQ(f.optimality->held_at_bound[0].side, "lower");
  EXPECT_EQ(f.optimality->held_at_bound[0].bound, 0.0);
  EXPECT_NEAR(*job.record.analyses[0].parameters[1].estimate, 0.0, 1e-12);
  EXPECT_EQ(job.lines_containing(
                " *** HELD AT A BOUND: C (LOWER BOUND 0) -- -2 LN L FALLS BEYOND IT ***"),
            1u);
  EXPECT_NE(job.console.find("LOOM-3B: ANALYSIS 1 HELD AT A BOUND: C (LOWER BOUND 0)\n"),
            std::string::npos)
      << job.console;
}

}  // namespace
}  // namespace loomkin
