// Second derivatives from differences of the exact gradient against the
// closed form of a smooth function and its constraint, also on a bound.
#include "fit/final_hessian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace loomkin::fit {
namespace {

// FX = exp(x0) x1^2 + x0 x2^3 with x3 = x1 (equated); CC = x0 x1 - x2^2.
void model(double& fx,
           std::span<const double> x,
           std::span<double> gx,
           std::span<double> cc,
           std::span<double> cjac) {
  fx = std::exp(x[0]) * x[1] * x[1] + x[0] * std::pow(x[2], 3) + x[3];
  gx[0] = std::exp(x[0]) * x[1] * x[1] + std::pow(x[2], 3);
  gx[1] = 2.0 * std::exp(x[0]) * x[1];
  gx[2] = 3.0 * x[0] * x[2] * x[2];
  gx[3] = 1.0;
  cc[0] = x[0] * x[1] - x[2] * x[2];
  cjac[0] = x[1];
  cjac[1] = x[0];
  cjac[2] = -2.0 * x[2];
  cjac[3] = 0.0;
}

TEST(FinalHessian, DifferencesOfTheExactGradientGiveTheClosedForm) {
  const std::vector<std::int32_t> itp{1, 1, 1, -2};
  const FreeParameters free(itp);
  ASSERT_EQ(free.size(), 3u);
  const std::vector<double> x{0.3, -1.2, 2.0, -1.2};
  const FirstDerivatives d = first_derivatives(model, free, x, 1);
  // The equated x3 adds its derivative to x1's.
  EXPECT_NEAR(d.g[1], 2.0 * std::exp(0.3) * -1.2 + 1.0, 1e-15);
  const double e = std::exp(0.3);
  const double hf[9] = {e * 1.44, 2 * e * -1.2, 3 * 4.0, 2 * e * -1.2, 2 * e,
                        0,        12.0,         0,       6 * 0.3 * 2};
  const double hc[9] = {0, 1, 0, 1, 0, 0, 0, 0, -2};
  const double inf = std::numeric_limits<double>::infinity();
  // Free bounds, then x0 on its lower bound and x2 on its upper one.
  const std::vector<std::vector<double>> lower{{-inf, -inf, -inf}, {0.3, -inf, -inf}};
  const std::vector<std::vector<double>> upper{{inf, inf, inf}, {inf, inf, 2.0}};
  for (std::size_t b = 0; b < 2; ++b) {
    const SecondDerivatives s = second_derivatives(model, free, x, d, lower[b], upper[b]);
    for (std::size_t k = 0; k < 9; ++k) {
      EXPECT_NEAR(s.f[k], hf[k], 1e-7 * (1.0 + std::abs(hf[k]))) << b << " " << k;
      EXPECT_NEAR(s.c[k], hc[k], 1e-7) << b << " " << k;
    }
  }
}

}  // namespace
}  // namespace loomkin::fit
