// The optimizer's difference quotients of model 3A by update against the same
// quotients from full evaluations of the fit's model functions.
#include "fit/model_3a_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/model_fit.h"
#include "fit/model_table.h"
#include "fit/positive_definite_guard.h"
#include "input/family_store.h"
#include "input/parameter_tables.h"
#include "loomkin/models.h"
#include "models/default_estimates.h"
#include "models/family_reference.h"
#include "models/family_simulator.h"
#include "models/shared_likelihood.h"
#include "optim/derivatives.h"
#include "optim/model_function.h"
#include "support/allocation_counter.h"
#include "support/simulated_fit.h"
#include "support/test_support.h"

namespace loomkin::fit {
namespace {

using optim::Differences;

// A parameter vector with every correlation distinct; R55 and R12 as given.
std::vector<double> point(double r55, double r12) {
  std::vector<double> x{0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                        1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                        0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};
  x[27] = r55;
  x[12] = r12;
  return x;
}

struct Case {
  const char* name;
  double r55, r12;
  bool ties;
};

// The families of the likelihood fixture and the same again, rescaled.
class CoordinateStepValues : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    models::reference::Families data =
        models::reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
    const models::reference::Families base = data;
    for (std::int32_t f = 0; f < base.families; ++f) {
      models::reference::Families one = base.single(f);
      for (float& v : one.values) v = 0.7f * v + 0.3f;
      data.add(one.counts, one.values);
    }
    models::reference::store_in_family_area(data);
    gof_.on = 0;
  }
  void TearDown() override { input::FamilyAreaWriter().family_count() = 0; }
};

struct Quotients {
  std::vector<double> g;
  std::int32_t nfe = 0;
  double fx = 0.0;
  int model_calls = 0;
  int not_a_number = 0;
  // The model's areas the last evaluation left.
  std::int32_t not_positive_definite = 0;
  std::vector<double> correlations;
};

int model_calls = 0;
template <bool guard>
void counted(double& fx, std::span<const double> xall, std::span<double> cc) {
  ++model_calls;
  (guard ? guarded_model_function(3) : model_function(3))(fx, xall, cc);
}

// fderiv at the case's point with `steps` (nullptr: full evaluations only).
Quotients quotients(const Case& c,
                    bool guard,
                    Differences idif,
                    optim::CoordinateSteps* steps) {
  std::vector<double> xall = point(c.r55, c.r12);
  std::vector<std::int32_t> itp(30, 1);
  itp[3] = 0;  // fixed
  if (c.ties) {
    itp[9] = -8;    // VIM = VIF
    itp[28] = -28;  // R66 = R55
  }
  std::vector<double> x;
  for (std::size_t i = 0; i < 30; ++i)
    if (itp[i] == 1) x.push_back(xall[i]);
  Quotients q;
  double fc = 0.0;
  optim::Evaluator eval;
  eval.xall = xall;
  eval.itp = itp;
  eval.model = guard ? &counted<true> : &counted<false>;
  eval.fx = &q.fx;
  eval.fc = &fc;
  eval.nfe = &q.nfe;
  eval.steps = steps;
  const double f = eval.evaluate(x);
  q.g.assign(x.size(), 0.0);
  model_calls = 0;
  optim::fderiv(eval, f, x, idif, 1e-5, 1, q.g);
  q.model_calls = model_calls;
  q.not_positive_definite = posdef_.count;
  q.correlations.assign(&cordat_.r[0][0], &cordat_.r[0][0] + 36);
  for (double v : q.g) q.not_a_number += std::isnan(v) ? 1 : 0;
  return q;
}

TEST_P(CoordinateStepValues, QuotientsAreThoseOfFullEvaluations) {
  const Case& c = GetParam();
  for (bool guard : {false, true}) {
    for (Differences idif : {Differences::forward, Differences::central}) {
      Model3aSteps steps(guard);
      const Quotients full = quotients(c, guard, idif, nullptr);
      const Quotients stepped = quotients(c, guard, idif, &steps);
      EXPECT_EQ(stepped.nfe, full.nfe);
      EXPECT_EQ(stepped.not_positive_definite, full.not_positive_definite);
      EXPECT_EQ(stepped.correlations, full.correlations);
      // The full evaluations left: the tied parameters' (VIF, R55) points.
      const int sides = idif == Differences::central ? 2 : 1;
      EXPECT_EQ(stepped.model_calls, c.ties ? 2 * sides : 0);
      EXPECT_EQ(full.model_calls, full.nfe - 1);
      // The guard leaves no value where a family's matrix is not positive
      // definite; the unguarded function has one everywhere.
      if (!guard) {
        EXPECT_EQ(full.not_a_number, 0) << c.name;
      } else if (c.r55 < 0.0) {
        EXPECT_GT(full.not_a_number, 0) << c.name;
      }
      ASSERT_EQ(stepped.g.size(), full.g.size());
      const double f = std::abs(full.fx) + 1.0;
      for (std::size_t k = 0; k < full.g.size(); ++k) {
        const std::string where = std::string(c.name) + " guard " + std::to_string(guard) +
                                  " central " + std::to_string(idif == Differences::central) +
                                  " k " + std::to_string(k);
        ASSERT_EQ(std::isnan(stepped.g[k]), std::isnan(full.g[k])) << where;
        if (std::isnan(full.g[k])) continue;
        // Each value within 1e-12 relative, the quotient divided by a step of
        // about 1e-5 of the parameter.
        const double interval = 1e-5 * 0.1;
        EXPECT_NEAR(stepped.g[k], full.g[k], 1e-12 * f / interval + 1e-12 * std::abs(full.g[k]))
            << where;
      }
    }
  }
}

TEST_P(CoordinateStepValues, AGradientAllocatesNothing) {
  const Case& c = GetParam();
  Model3aSteps steps(true);
  quotients(c, true, Differences::central, &steps);
  std::vector<double> xall = point(c.r55, c.r12);
  std::vector<std::int32_t> itp(30, 1);
  std::vector<double> x = xall, g(30);
  double fx = 0.0, fc = 0.0;
  std::int32_t nfe = 0;
  optim::Evaluator eval;
  eval.xall = xall;
  eval.itp = itp;
  eval.model = guarded_model_function(3);
  eval.fx = &fx;
  eval.fc = &fc;
  eval.nfe = &nfe;
  eval.steps = &steps;
  const double f = eval.evaluate(x);
  optim::fderiv(eval, f, x, Differences::forward, 1e-5, 1, g);
  const test::AllocationCount allocations;
  optim::fderiv(eval, f, x, Differences::forward, 1e-5, 1, g);
  optim::fderiv(eval, f, x, Differences::central, 1e-5, 1, g);
  EXPECT_EQ(allocations.made(), 0);
  EXPECT_EQ(nfe, 1 + 30 + 30 + 60);
}

// Plausible; a parents' correlation near 1 (matrices near singular, where
// the updates decompose anew, and some steps not positive definite); R55 at which some sibships' matrices
// are not positive definite (no value under the guard); each with ties.
INSTANTIATE_TEST_SUITE_P(Points,
                         CoordinateStepValues,
                         ::testing::Values(Case{"plausible", 0.28, 0.30, false},
                                           Case{"plausible_tied", 0.28, 0.30, true},
                                           Case{"near_singular", 0.28, 0.9999, false},
                                           Case{"near_singular_tied", 0.28, 0.9999, true},
                                           Case{"not_pd", -0.9, 0.30, false},
                                           Case{"not_pd_tied", -0.9, 0.30, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Per-family summation keeps the full evaluations: no values from the steps.
TEST_F(CoordinateStepValues, GiveNoValuesWithThePerFamilySum) {
  Model3aSteps steps(false);
  const std::int32_t per_family = 1, groups = 0;
  famsum_(&per_family);
  EXPECT_FALSE(steps.evaluate(point(0.28, 0.3), 0));
  famsum_(&groups);
  EXPECT_TRUE(steps.evaluate(point(0.28, 0.3), 0));
}

// A whole fit of all 30 parameters from the default estimates of simulated
// families, with the steps (the unpolished fit's own choice) and with full
// evaluations; a polished fit, with the exact gradient, ends no higher with
// a fifth of the evaluations.
TEST(Model3aFit, EndsWhereTheFullEvaluationsEnd) {
  models::SimulationSettings settings;
  settings.families = 400;
  settings.min_children = 1;
  settings.max_children = 3;
  settings.missing_rate = 0.02;
  settings.seed = 77;
  test::load_simulated_families(test::scratch_dir(), settings);
  constexpr int kTerse = 62, kProlix = 63;
  test::open_discarded_reports(kTerse, kProlix);
  std::array<double, 30> pdef{};
  models::default_estimates(models::PathModel::model_3a, 30, pdef, kTerse, kProlix);
  const input::ModelParameters& parameters = input::model3a_parameters();
  for (bool guard : {false, true}) {
    std::array<ModelFitResult, 3> results;
    for (int by_steps = 0; by_steps < 3; ++by_steps) {
      std::array<double, 30> xall = pdef, se{}, u{};
      std::array<std::int32_t, 30> itp{}, itpsav{};
      itp.fill(1);
      std::vector<double> cov(30 * 30), w(30 * optim::kWorkColumns);
      std::array<double, 1> cc{};
      std::array<std::int32_t, 1> ics{};
      std::array<double, 4> wc{};
      ModelFitOptions options = test::card_default_options(3, 0, kTerse, kProlix);
      options.polished = guard;
      ModelFitArrays arrays;
      arrays.names = parameters.names;
      arrays.optimizer = {xall, itp, se, parameters.bounds, 30, cov, w, 30, cc, ics, wc};
      arrays.itp_before_fit = itpsav;
      arrays.u = u;
      const optim::ModelFunction model =
          guard ? guarded_model_function(3) : model_function(3);
      Model3aSteps steps(guard);
      if (by_steps == 2) {
        almize(options, arrays, results[2]);
      } else {
        almize(options, arrays, results[by_steps], model, by_steps == 1 ? &steps : nullptr);
      }
    }
    EXPECT_EQ(results[1].idg, results[0].idg) << guard;
    EXPECT_NEAR(2.0 * results[1].fx, 2.0 * results[0].fx, 1e-9 * std::abs(results[0].fx)) << guard;
    EXPECT_GT(results[0].nfe, 100);
    if (!guard) continue;
    EXPECT_LE(results[2].fx, results[0].fx + 1e-9 * std::abs(results[0].fx));
    EXPECT_LT(5 * results[2].nfe, results[0].nfe);
  }
  input::FamilyAreaWriter().family_count() = 0;
}

}  // namespace
}  // namespace loomkin::fit
