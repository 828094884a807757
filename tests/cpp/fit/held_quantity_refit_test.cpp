// The verdict on a point with a derived quantity held: that of an ordinary
// fit, with the quantity's equality as one more active constraint, not the
// minimizer's word. On FX = (x0^2 - 1)^2 + (x1 - 2)^2 with x0 + x1 held at 2,
// the point (0, 2) is stationary on the constraint (the gradient is 0) but a
// maximum along it: SLSQP started there stops at once and says converged;
// the verdict sees the negative curvature along the constraint.
#include "fit/held_quantity_refit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "fit/held_refit.h"
#include "loomkin/models.h"
#include "optim/slsqp.h"

namespace loomkin::fit {
namespace {

void saddle_model(double& fx,
                  std::span<const double> x,
                  std::span<double> gx,
                  std::span<double> /*cc*/,
                  std::span<double> /*cjac*/) {
  fx = (x[0] * x[0] - 1.0) * (x[0] * x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
  gx[0] = 4.0 * x[0] * (x[0] * x[0] - 1.0);
  gx[1] = 2.0 * (x[1] - 2.0);
}

// The same model, x0 + x1 - 2 as an equality, for SLSQP.
class SaddleHeld final : public optim::SlsqpProblem {
 public:
  double evaluate(std::span<const double> x,
                  std::span<double> grad,
                  std::span<double> c,
                  std::span<double> jac) override {
    double fx = 0.0;
    std::array<double, 2> g{};
    saddle_model(fx, x, g, {}, {});
    c[0] = x[0] + x[1] - 2.0;
    if (grad.empty()) return fx;
    grad[0] = g[0];
    grad[1] = g[1];
    jac[0] = jac[1] = 1.0;
    return fx;
  }
};

// The arrays of a fit of the two parameters, both free within [-5, 5].
struct TwoParameters {
  std::vector<std::string_view> names{"X0", "X1"};
  std::vector<double> xall{0.0, 0.0}, se{0.0, 0.0}, bnd{-5.0, -5.0, 5.0, 5.0}, cov{0, 0, 0, 0},
      w = std::vector<double>(2 * optim::kWorkColumns), cc, wc, u{0.0, 0.0};
  std::vector<std::int32_t> itp{1, 1}, cards{1, 1}, ics;
  ModelFitArrays arrays() {
    ModelFitArrays a;
    a.names = names;
    a.optimizer = {xall, itp, se, bnd, 2, cov, w, 2, cc, ics, wc};
    a.itp_before_fit = cards;
    a.u = u;
    return a;
  }
};

TEST(HeldQuantityVerdict, ASaddleOnTheHeldQuantityIsNotConvergedWhereTheMinimizerSaysItIs) {
  posdef_.count = 0;
  TwoParameters fit;
  const ModelFitArrays arrays = fit.arrays();
  ModelFitOptions options;
  options.ifun = 0;
  const DerivedQuantity sum{"X0+X1", [](std::span<const double> x) { return x[0] + x[1]; }};

  SaddleHeld problem;
  std::vector<double> x{0.0, 2.0};
  const std::vector<double> lower{-5.0, -5.0}, upper{5.0, 5.0};
  const std::vector<optim::ConstraintKind> kinds{optim::ConstraintKind::equality};
  const optim::SlsqpResult r = optim::slsqp(problem, x, lower, upper, kinds, {});
  ASSERT_EQ(r.status, optim::SlsqpStatus::converged) << r.message;
  EXPECT_EQ(r.x[0], 0.0);

  const std::optional<Verdict> at_saddle =
      held_quantity_verdict(options, arrays, saddle_model, sum, 2.0, r.x);
  ASSERT_TRUE(at_saddle.has_value());
  EXPECT_FALSE(at_saddle->converged);
  EXPECT_FALSE(at_saddle->positive_definite);
  EXPECT_EQ(not_converged_reason(*at_saddle),
            "THE REFIT ENDED WHERE THE HESSIAN IS NOT POSITIVE DEFINITE");

  // The minimum along the constraint, x0 = 1/sqrt(2), is converged; a point
  // off the held value is not.
  const double m = 1.0 / std::sqrt(2.0);
  const std::vector<double> minimum{m, 2.0 - m};
  const std::optional<Verdict> at_minimum =
      held_quantity_verdict(options, arrays, saddle_model, sum, 2.0, minimum);
  ASSERT_TRUE(at_minimum.has_value());
  EXPECT_TRUE(at_minimum->converged);
  const std::optional<Verdict> off =
      held_quantity_verdict(options, arrays, saddle_model, sum, 2.1, minimum);
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->converged);
  EXPECT_NEAR(off->constraint_violation, 0.1, 1e-9);

  // x0^2 held at 0 has no gradient there: no tangent space, no verdict.
  const DerivedQuantity square{"X0^2", [](std::span<const double> x) { return x[0] * x[0]; }};
  EXPECT_FALSE(held_quantity_verdict(options, arrays, saddle_model, square, 0.0, r.x).has_value());
}

}  // namespace
}  // namespace loomkin::fit
