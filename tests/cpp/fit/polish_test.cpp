// The polish on a model written out here: the parameters the cards iterate
// (one the optimizer fixed at its bound free again), ties kept, bounds and
// constraints, a region without positive-definite matrices never entered, and
// never a point worse than the start.
#include "fit/polish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "loomkin/models.h"
#include "optim/almini.h"

namespace loomkin::fit {
namespace {

// FX = sum (x_i - c_i)^2 over the four parameters; families "not positive
// definite" where x_1 > limit; CC(1) = 3 - x_1 - x_2 (an inequality).
std::array<double, 4> centre{1.0, 2.0, 3.0, 4.0};
double limit = 100.0;
bool wrong_gradient = false;

void value(double& fx, std::span<const double> x, std::span<double> cc) {
  fx = 0.0;
  for (std::size_t i = 0; i < 4; ++i) fx += (x[i] - centre[i]) * (x[i] - centre[i]);
  cc[0] = 3.0 - x[0] - x[1];
  posdef_.count = x[0] > limit ? 2 : 0;
}

void gradient(double& fx,
              std::span<const double> x,
              std::span<double> gx,
              std::span<double> cc,
              std::span<double> cjac) {
  value(fx, x, cc);
  for (std::size_t i = 0; i < 4; ++i) gx[i] = (wrong_gradient ? -2.0 : 2.0) * (x[i] - centre[i]);
  cjac[0] = cjac[1] = -1.0;
  cjac[2] = cjac[3] = 0.0;
}

struct Polish : ::testing::Test {
  // Parameter 3 equal to parameter 1; parameter 2 fixed at its lower bound 0
  // by the optimizer; parameter 4 fixed by the cards.
  std::vector<double> xall{0.5, 0.0, 0.5, 7.0}, se = std::vector<double>(4),
                                                u = std::vector<double>(4);
  std::vector<double> bnd{-10, 0, -10, -10, 10, 10, 10, 10};
  std::vector<std::int32_t> itp{1, 0, -1, 0}, itpsav{1, 1, -1, 0};
  std::vector<double> cov = std::vector<double>(16),
                      w = std::vector<double>(4 * optim::kWorkColumns);
  std::vector<double> cc = std::vector<double>(1), wc = std::vector<double>(4);
  std::vector<std::int32_t> ics{1};
  std::vector<std::string_view> names{"A  ", "B  ", "C  ", "D  "};
  ModelFitOptions options;
  ModelFitResult result;

  void SetUp() override {
    centre = {1.0, 2.0, 3.0, 4.0};
    limit = 100.0;
    wrong_gradient = false;
    options.prolix_unit = 6;
  }
  double start_value() const {
    double fx = 0.0, c[1];
    std::vector<double> x = xall;
    value(fx, x, c);
    return fx;
  }
  void run() {
    ModelFitArrays a;
    a.names = names;
    a.optimizer = {xall, itp, se, bnd, 4, cov, w, 4, cc, ics, wc};
    a.itp_before_fit = itpsav;
    a.u = u;
    result.fx = start_value();
    polish(options, a, result, gradient, value);
  }
};

TEST_F(Polish, FreesTheParameterAtItsBoundAndKeepsTheTies) {
  run();
  // x1 = x3 = 2 (the mean of their centres), x2 = 2, x4 stays 7.
  EXPECT_NEAR(xall[0], 2.0, 1e-6);
  EXPECT_EQ(xall[2], xall[0]);
  EXPECT_NEAR(xall[1], 2.0, 1e-6);
  EXPECT_EQ(xall[3], 7.0);
  EXPECT_EQ(itp, (std::vector<std::int32_t>{1, 1, -1, 0}));
  EXPECT_EQ(result.nx, 2);
  EXPECT_NEAR(result.fx, 1.0 + 1.0 + 9.0, 1e-10);
  EXPECT_EQ(result.polish.fx_before, 0.25 + 4.0 + 6.25 + 9.0);
  EXPECT_EQ(result.polish.fx_after, result.fx);
  EXPECT_GT(result.polish.steps, 0);
  EXPECT_GT(result.polish.evaluations, result.polish.steps);
  EXPECT_NEAR(u[0], 0.0, 1e-5);  // dFX/dx1 with its follower
  EXPECT_EQ(u[2], 0.0);
}

TEST_F(Polish, ConstraintsInTheSenseOfInlc) {
  options.inlc = 1;  // x1 + x2 <= 3, active at the optimum
  run();
  // 2 (x1 - 2)^2 + (x2 - 2)^2 on x1 + x2 = 3: 4 (x1 - 2) = 2 (x2 - 2), so
  // x1 = 5/3 and x2 = 4/3.
  EXPECT_NEAR(xall[0], 5.0 / 3.0, 1e-6);
  EXPECT_NEAR(xall[1], 4.0 / 3.0, 1e-6);
  EXPECT_GE(cc[0], -1e-8);
}

TEST_F(Polish, NeverEntersTheRegionWithoutPositiveDefiniteMatrices) {
  limit = 1.25;  // the optimum x1 = 2 lies beyond
  run();
  EXPECT_LE(xall[0], 1.25);
  EXPECT_GT(xall[0], 1.2);
  EXPECT_EQ(posdef_.count, 0);  // the model areas hold the final point
}

TEST_F(Polish, KeepsTheStartWhenNothingBetterIsFound) {
  wrong_gradient = true;
  // Scaled by standard errors that do not divide the values exactly.
  options.ivar = 1;
  itp = {1, 1, -1, 0};
  cov = {0.1, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  xall = {0.7, 0.1, 0.7, 7.0};
  const std::vector<double> start = xall;
  const std::vector<std::int32_t> start_itp = itp;
  run();
  EXPECT_EQ(xall, start);
  EXPECT_EQ(itp, start_itp);
  EXPECT_EQ(result.fx, result.polish.fx_before);
  EXPECT_EQ(result.polish.steps, 0);
  EXPECT_EQ(polish_line(result.polish), " POLISHED: -2 LN L FELL BY 0.000E+00 IN 0 STEPS (" +
                                            std::to_string(result.polish.evaluations) +
                                            " EVALUATIONS)");
}

TEST_F(Polish, SkippedWhenTheOptimizersEndPointHasNoValue) {
  limit = 0.25;  // x1 = 0.5 at the start: no positive-definite matrices there
  const std::vector<double> start = xall;
  const std::vector<std::int32_t> start_itp = itp;
  run();
  EXPECT_TRUE(result.polish.no_value_at_start);
  EXPECT_EQ(xall, start);
  EXPECT_EQ(itp, start_itp);
  EXPECT_EQ(result.fx, result.polish.fx_before);
  EXPECT_EQ(result.polish.fx_after, result.polish.fx_before);
  EXPECT_EQ(result.polish.steps, 0);
  EXPECT_EQ(result.polish.evaluations, 2);  // the start, and its areas put back
  EXPECT_EQ(polish_line(result.polish),
            " NOT POLISHED: NO LIKELIHOOD AT THE OPTIMIZER'S END POINT (A FAMILY'S MATRIX IS NOT "
            "POSITIVE DEFINITE)");
}

// FX = x1^4 - x1^2 + (x2 - 1)^2: at x1 = 0 the gradient is 0 and the value
// falls both ways; the minimum -1/4 lies at x1 = 1/sqrt(2).
void saddle(double& fx, std::span<const double> x, std::span<double> cc) {
  fx = std::pow(x[0], 4) - x[0] * x[0] + (x[1] - 1.0) * (x[1] - 1.0);
  cc[0] = 0.0;
  posdef_.count = 0;
}

void saddle_gradient(double& fx,
                     std::span<const double> x,
                     std::span<double> gx,
                     std::span<double> cc,
                     std::span<double> cjac) {
  saddle(fx, x, cc);
  gx[0] = 4.0 * std::pow(x[0], 3) - 2.0 * x[0];
  gx[1] = 2.0 * (x[1] - 1.0);
  std::fill(cjac.begin(), cjac.end(), 0.0);
}

// The optimizer fixed x1 at its lower bound 0, a saddle of FX.
TEST(PolishSaddle, LeavesASaddleAtTheBoundOfAFreedParameter) {
  std::vector<double> xall{0.0, 0.5}, se(2), u(2), bnd{0.0, -5.0, 2.0, 5.0};
  std::vector<std::int32_t> itp{0, 1}, itpsav{1, 1}, ics{1};
  std::vector<double> cov{0.5, 0, 0, 0}, w(2 * optim::kWorkColumns), cc(1), wc(4);
  std::vector<std::string_view> names{"A  ", "B  "};
  ModelFitOptions options;
  options.ivar = 1;  // cov: the variance of x2, the one still iterated
  ModelFitArrays a;
  a.names = names;
  a.optimizer = {xall, itp, se, bnd, 2, cov, w, 2, cc, ics, wc};
  a.itp_before_fit = itpsav;
  a.u = u;
  ModelFitResult result;
  result.fx = 0.25;
  polish(options, a, result, saddle_gradient, saddle);
  EXPECT_NEAR(xall[0], 1.0 / std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(xall[1], 1.0, 1e-5);
  EXPECT_NEAR(result.fx, -0.25, 1e-10);
  EXPECT_EQ(itp, (std::vector<std::int32_t>{1, 1}));
}

TEST(PolishLine, TwiceTheFallOfFxInENotation) {
  EXPECT_EQ(polish_line({true, 10.0, 9.9938, 12, 57}),
            " POLISHED: -2 LN L FELL BY 1.240E-02 IN 12 STEPS (57 EVALUATIONS)");
}

}  // namespace
}  // namespace loomkin::fit
