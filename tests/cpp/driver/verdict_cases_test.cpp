// Fits found by held-out studies at the corners of the verdict, each run as
// a whole job: a likelihood spike among several starts, a ridge where only a
// product of two paths enters the likelihood, a start that violates the
// constraints the fit keeps as equalities.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/job_run.h"
#include "input/family_store.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

// A case of the verdict's fixtures run, with `transform` (a TX card) put
// after its FM card when given.
struct Case : test::JobRun {
  Case(driver::Program program,
       const std::string& name,
       driver::JobOptions options = {},
       const std::string& transform = "") {
    const std::string base = std::string(LOOMKIN_TEST_DATA) + "/verdict/" + name;
    const std::string job = transform.empty()
                                ? base + ".job"
                                : test::job_with_card_after_fm(base + ".job", transform, dir);
    run(program, job, base + ".dat", options);
  }
  const driver::FitRecord& fit(std::size_t analysis) const {
    return *record.analyses.at(analysis).fit;
  }
};

// Analysis 2 of 80 families from ten starts: one start runs towards a
// family matrix that nears singular (a spike of the likelihood, not an
// optimum: unguarded it reached 2020.37 at a smallest eigenvalue of 1e-15);
// the nine others reach 2046.822 and converge. The guard stops that start
// where the family's correlation matrix reaches the floor of 1e-6, at
// 2043.98, not converged; in the phenotype's thousandths the same.
TEST(VerdictCases, SeveralStartsReportAConvergedEndAndNotASpike) {
  driver::JobOptions ten;
  ten.starts = 10;
  const Case c(driver::Program::loom3a, "spike", ten);
  ASSERT_GE(c.record.analyses.size(), 2u);
  const std::vector<driver::OptimumRecord>& optima = c.record.analyses[1].starts.optima;
  ASSERT_EQ(optima.size(), 2u);
  EXPECT_GT(optima[0].minus_2_ln_l, 2043.0);
  EXPECT_EQ(optima[0].converged, 0);

  // 193 phenotypes in thousandths add 2 * 193 * ln 1000 to -2 ln L.
  const double shift = 2.0 * 193.0 * std::log(1000.0);
  const Case thousandths(driver::Program::loom3a, "spike", ten, "TX PH = PH * 1000\n");
  ASSERT_GE(thousandths.record.analyses.size(), 2u);
  const std::vector<driver::OptimumRecord>& scaled = thousandths.record.analyses[1].starts.optima;
  ASSERT_EQ(scaled.size(), optima.size());
  for (std::size_t k = 0; k < optima.size(); ++k) {
    EXPECT_EQ(scaled[k].starts, optima[k].starts);
    EXPECT_EQ(scaled[k].converged, optima[k].converged);
  }
  EXPECT_NEAR(scaled[1].minus_2_ln_l - shift, optima[1].minus_2_ln_l, 1e-3);
  EXPECT_GT(scaled[0].minus_2_ln_l - shift, 2043.0);
  EXPECT_TRUE(thousandths.fit(1).converged);
  ASSERT_EQ(c.record.analyses.size(), 2u);
  const driver::FitRecord& f = c.fit(1);
  EXPECT_TRUE(f.converged);
  EXPECT_NEAR(f.minus_2_ln_l, 2046.822, 1e-3);
  const driver::StartsRecord& s = c.record.analyses[1].starts;
  int converged = 0;
  for (const driver::OptimumRecord& o : s.optima) {
    EXPECT_LE(o.converged, o.starts);
    converged += o.converged;
    if (std::abs(o.minus_2_ln_l - f.minus_2_ln_l) < 1e-3) {
      EXPECT_EQ(o.converged, o.starts);
    }
  }
  EXPECT_GE(converged, 9);
  EXPECT_EQ(c.lines_containing("COULD FALL BY"), 0u);
  EXPECT_EQ(c.console.find("HAS NOT REACHED THE OPTIMUM"), std::string::npos) << c.console;
}

// The seed's optimizer alone on 4000 families ends 16.1 above the optimum
// (25110.806 against 25094.679, which the polished fit reaches), with
// U-scores up to 346 and CC(3) = CC(4) = -7.6e-6 within EPSCC: the two
// nearly dependent constraints must not hide the descent along them.
TEST(VerdictCases, ANearlyActiveConstraintDoesNotHideADescentDirection) {
  driver::JobOptions seed;
  seed.polish = false;
  const Case c(driver::Program::loom3b, "bound-inward", seed);
  ASSERT_EQ(c.record.analyses.size(), 1u);
  const driver::FitRecord& f = c.fit(0);
  EXPECT_NEAR(f.minus_2_ln_l, 25110.806, 1e-3);
  EXPECT_FALSE(f.converged);
  ASSERT_TRUE(f.optimality);
  EXPECT_GT(f.optimality->predicted_decrease, 10.0);
  EXPECT_GT(f.optimality->max_gradient, 100.0);
  EXPECT_EQ(c.lines_containing(" *** WARNING: THE FIT HAS NOT REACHED THE OPTIMUM (-2 LN L COULD "
                               "FALL BY ABOUT "),
            1u);
  EXPECT_NE(c.console.find("LOOM-3B: ANALYSIS 1 HAS NOT REACHED THE OPTIMUM"), std::string::npos);

  // The polished fit reaches the optimum and converges.
  const Case polished(driver::Program::loom3b, "bound-inward");
  EXPECT_NEAR(polished.fit(0).minus_2_ln_l, 25094.679, 1e-3);
  EXPECT_TRUE(polished.fit(0).converged);
}

// Analysis 1: without the children's index only V * I enters the
// likelihood. Analysis 2 fixes V and identifies I.
TEST(VerdictCases, ARidgeNamesTheCombinationAndGivesNoStandardErrorsAlongIt) {
  const Case c(driver::Program::loom3b, "ridge");
  ASSERT_EQ(c.record.analyses.size(), 2u);
  const driver::FitRecord& ridge = c.fit(0);
  EXPECT_TRUE(ridge.converged);
  ASSERT_TRUE(ridge.optimality);
  EXPECT_EQ(ridge.optimality->unidentified, (std::vector<std::string>{"I", "V"}));
  EXPECT_EQ(ridge.optimality->combinations, (std::vector<std::vector<std::string>>{{"I", "V"}}));
  EXPECT_EQ(c.lines_containing(" I AND V ARE NOT SEPARATELY IDENTIFIED: ONLY A COMBINATION IS"),
            1u);
  EXPECT_EQ(c.lines_containing("COULD FALL BY ABOUT 0"), 0u);
  for (const driver::ParameterRecord& p : c.record.analyses[0].parameters) {
    if (p.name == "I" || p.name == "V") {
      EXPECT_FALSE(p.standard_error) << p.name;
    }
    if (p.name == "H") {
      ASSERT_TRUE(p.standard_error);
      EXPECT_LT(*p.standard_error, 1.0);
    }
  }
  const driver::FitRecord& fixed = c.fit(1);
  EXPECT_TRUE(fixed.converged);
  EXPECT_TRUE(fixed.optimality->unidentified.empty());
  EXPECT_NEAR(fixed.minus_2_ln_l, ridge.minus_2_ln_l, 1e-3);
  for (const driver::ParameterRecord& p : c.record.analyses[1].parameters)
    if (p.name == "I") {
      ASSERT_TRUE(p.standard_error);
      EXPECT_NEAR(*p.standard_error, 0.374, 0.01);
    }
}

// INLC=2 from a start where CC(3) < 0: the fit keeps that constraint as an
// equality, and CC(4), the same function of the paths here, too. Its
// optimum is 10178.97972 (an independent SLSQP fit and OpenMx agree); the
// optimizer alone ends 7.4e-3 above it with the equalities violated by
// 1.8e-5, not converged, and the polish, handed one of the two equal
// equalities, reaches it.
TEST(VerdictCases, AStartThatViolatesTheEqualitiesIsConvergedOnlyAtTheOptimum) {
  const Case c(driver::Program::loom3b, "inlc2");
  ASSERT_EQ(c.record.analyses.size(), 1u);
  const driver::FitRecord& f = c.fit(0);
  EXPECT_NEAR(f.minus_2_ln_l, 10178.97972, 1e-4);
  EXPECT_TRUE(f.converged);
  EXPECT_EQ(c.console.find("HAS NOT REACHED THE OPTIMUM"), std::string::npos) << c.console;

  driver::JobOptions seed;
  seed.polish = false;
  const Case alone(driver::Program::loom3b, "inlc2", seed);
  const driver::FitRecord& a = alone.fit(0);
  EXPECT_NEAR(a.minus_2_ln_l, 10178.98713, 1e-4);
  EXPECT_FALSE(a.converged);
  EXPECT_NE(alone.console.find("LOOM-3B: ANALYSIS 1 HAS NOT REACHED THE OPTIMUM"),
            std::string::npos);
}

// An IT card naming ALL ends the LOOM-3B analyses: the console and the
// record say why the analysis is not fitted.
TEST(VerdictCases, AnAnalysisNotFittedSaysWhy) {
  const auto dir = test::scratch_dir();
  std::ifstream ridge(std::string(LOOMKIN_TEST_DATA) + "/verdict/ridge.job");
  std::string job((std::istreambuf_iterator<char>(ridge)), std::istreambuf_iterator<char>());
  job = job.substr(0, job.find("<EOF>") + 6) + "<EOF>\nIT (ALL)\n<EOF>\n";
  test::write_file(dir / "all.job", job);
  driver::RunRecord record;
  testing::internal::CaptureStdout();
  driver::run_job(
      driver::Program::loom3b,
      {(dir / "all.job").string(), std::string(LOOMKIN_TEST_DATA) + "/verdict/ridge.dat",
       (dir / "t.txt").string(), (dir / "p.txt").string()},
      record);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(record.analyses.size(), 1u);
  EXPECT_FALSE(record.analyses[0].fit);
  EXPECT_EQ(record.analyses[0].not_fitted,
            "ALL is not defined for LOOM-3B: this and the following analyses are not fitted");
  EXPECT_NE(
      console.find("LOOM-3B: ANALYSIS 1 NOT FITTED: \"ALL\" IS NOT DEFINED FOR LOOM-3B -- THIS "
                   "AND THE FOLLOWING ANALYSES ARE NOT FITTED\n"),
      std::string::npos)
      << console;
}

}  // namespace
}  // namespace loomkin
