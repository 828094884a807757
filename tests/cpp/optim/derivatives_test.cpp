// Finite-difference gradient and Hessian against analytic derivatives; the
// exact gradient in their place where the model's derivatives are given.
#include "optim/derivatives.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "optim/optim_test_frame.h"

namespace loomkin::optim {
namespace {

// f = x1^2 x2 + 3 x2^3 + exp(x1 / 2)
void smooth(double& fx, std::span<const double> x, std::span<double>) {
  fx = x[0] * x[0] * x[1] + 3.0 * x[1] * x[1] * x[1] + std::exp(x[0] / 2.0);
}
std::array<double, 2> smooth_gradient(double a, double b) {
  return {2.0 * a * b + 0.5 * std::exp(a / 2.0), a * a + 9.0 * b * b};
}
std::array<double, 4> smooth_hessian(double a, double b) {
  return {2.0 * b + 0.25 * std::exp(a / 2.0), 2.0 * a, 2.0 * a, 18.0 * b};
}

void shifted_square(double& fx, std::span<const double> x, std::span<double>) {
  fx = (x[0] - 2.0) * (x[0] - 2.0);
}

// One choice of difference formula, interval rule and H. The error of forward differences falls
// with H and that of central ones with its square, hence 1e-5 against 1e-8 for the tolerances.
struct GradientCase {
  Differences idif;
  std::int32_t ihx;
  double h;
  double tolerance;
};

class FderivTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(FderivTest, MatchesTheAnalyticGradientAndRestoresX) {
  const GradientCase c = GetParam();
  test::Frame f(2, smooth);
  std::array<double, 2> x{0.7, -1.3};
  const std::array<double, 2> saved = x;
  const double fx0 = f.eval.evaluate(x);
  std::array<double, 2> g{};
  fderiv(f.eval, fx0, x, c.idif, c.h, c.ihx, g);
  const auto exact = smooth_gradient(0.7, -1.3);
  EXPECT_NEAR(g[0], exact[0], c.tolerance);
  EXPECT_NEAR(g[1], exact[1], c.tolerance);
  // Compared exactly: adding and then subtracting an interval could leave a rounding error in x,
  // restoring the saved value does not.
  EXPECT_EQ(x, saved);
  // One call for the base value, then one shifted point for each of the two parameters with
  // forward differences or two with central ones.
  EXPECT_EQ(f.nfe, 1 + (c.idif == Differences::forward ? 2 : 4));
}

INSTANTIATE_TEST_SUITE_P(Intervals,
                         FderivTest,
                         ::testing::Values(GradientCase{Differences::forward, 0, 1e-7, 1e-5},
                                           GradientCase{Differences::forward, 1, 1e-7, 1e-5},
                                           GradientCase{Differences::central, 0, 1e-5, 1e-8},
                                           GradientCase{Differences::central, 1, 1e-5, 1e-8},
                                           GradientCase{Differences::central, 2, 1e-5, 1e-8}));

// f = x1^2 x2 + x3 exp(x1) and CC = 1 - x1 - x2 x3, over XALL, with their
// derivatives; `poisoned` gives a value that is not a number.
class SmoothDerivatives final : public ModelDerivatives {
 public:
  bool poisoned = false;
  static void model(double& fx, std::span<const double> x, std::span<double> cc) {
    fx = x[0] * x[0] * x[1] + x[2] * std::exp(x[0]);
    cc[0] = 1.0 - x[0] - x[1] * x[2];
  }
  double evaluate(std::span<const double> x, std::span<double> cc) override {
    double fx = 0.0;
    model(fx, x, cc);
    g_ = {2.0 * x[0] * x[1] + x[2] * std::exp(x[0]), x[0] * x[0], std::exp(x[0])};
    j_ = {-1.0, -x[2], -x[1]};
    return poisoned ? std::nan("") : fx;
  }
  std::span<const double> gradient() const override { return g_; }
  std::span<const double> jacobian() const override { return j_; }

 private:
  std::array<double, 3> g_{}, j_{};
};

// The exact gradient of FXC over the iterated parameters, the equated one's
// derivative added to its partner's and the penalty's included, from one
// evaluation, against central differences of FXC.
TEST(Fderiv, ExactDerivativesGiveTheAugmentedGradientInOneEvaluation) {
  for (std::int32_t inlc : {0, 1}) {
    SCOPED_TRACE(inlc);
    test::Frame f(3, SmoothDerivatives::model);
    f.itp = {1, -1, 1};
    f.eval.inlc = inlc;
    std::array<double, 2> x{0.8, 1.1};
    const double fx0 = f.eval.evaluate(x);
    ASSERT_TRUE(inlc == 0 || f.fc > 0.0);  // the inequality is violated
    std::array<double, 2> quotients{};
    fderiv(f.eval, fx0, x, Differences::central, 1e-5, 0, quotients);
    SmoothDerivatives derivatives;
    f.eval.derivatives = &derivatives;
    const std::int32_t before = f.nfe;
    std::array<double, 2> g{};
    fderiv(f.eval, fx0, x, Differences::forward, 1e-5, 0, g);
    EXPECT_EQ(f.nfe, before + 1);
    EXPECT_NEAR(g[0], quotients[0], 1e-8);
    EXPECT_NEAR(g[1], quotients[1], 1e-8);
  }
}

// Where the exact gradient cannot stand the differences do: a value that is
// not a number (its evaluation counted), and an equality to a later
// parameter that is itself equated (no evaluation spent).
TEST(Fderiv, DifferencesStandWhereTheExactGradientCannot) {
  for (bool poisoned : {true, false}) {
    SCOPED_TRACE(poisoned);
    test::Frame f(3, SmoothDerivatives::model);
    if (!poisoned) f.itp = {-2, -3, 1};
    std::array<double, 3> x3{0.4, 1.1, 0.7};
    const std::span<double> x = std::span(x3).first(poisoned ? 3 : 1);
    const double fx0 = f.eval.evaluate(x);
    std::array<double, 3> quotients{}, g{};
    fderiv(f.eval, fx0, x, Differences::forward, 1e-7, 0, std::span(quotients).first(x.size()));
    SmoothDerivatives derivatives;
    derivatives.poisoned = poisoned;
    f.eval.derivatives = &derivatives;
    const std::int32_t before = f.nfe;
    fderiv(f.eval, fx0, x, Differences::forward, 1e-7, 0, std::span(g).first(x.size()));
    EXPECT_EQ(f.nfe, before + (poisoned ? 1 : 0) + static_cast<std::int32_t>(x.size()));
    if (poisoned) {
      EXPECT_EQ(g, quotients);
    }
  }
}

// Which points are evaluated: f records the argument of every call.
std::vector<double> calls;
// The list is shared by the tests of this file, so it has to be cleared before a run whose calls
// are counted.
void recording(double& fx, std::span<const double> x, std::span<double>) {
  calls.push_back(x[0]);
  fx = x[0];
}

TEST(Fderiv, IntervalScalesOnlyForIhxOne) {
  test::Frame f(1, recording);
  for (std::int32_t ihx : {0, 1, 2}) {
    calls.clear();
    std::array<double, 1> x{0.0};
    std::array<double, 1> g{};
    // The base value is passed as 0 without evaluating it, so the list holds the shifted point
    // alone.
    fderiv(f.eval, 0.0, x, Differences::forward, 1e-3, ihx, g);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0], ihx == 1 ? 1e-4 : 1e-3) << ihx;  // 0.1 H at a parameter of 0
  }
}

TEST(Hessn, MatchesTheAnalyticHessianInBothTriangles) {
  for (std::int32_t ihx : {0, 1}) {
    test::Frame f(2, smooth);
    std::array<double, 2> x{0.7, -1.3};
    const double fx0 = f.eval.evaluate(x);
    std::array<double, 4> a{};
    // The shifted points lie on one side only, so the error is of first order in the interval.
    // This is why 2e-3 is allowed here, far more than for the gradient.
    hessn(f.eval, fx0, x, 1e-5, ihx, MatrixView(a.data(), 2));
    const auto exact = smooth_hessian(0.7, -1.3);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(a[k], exact[k], 2e-3) << ihx << " " << k;
    // Exact equality: both triangles carry the same number.
    EXPECT_EQ(a[1], a[2]);
    EXPECT_EQ(x, (std::array<double, 2>{0.7, -1.3}));
    // Two points with one parameter shifted, then three with a pair shifted: (1,1), (2,1) and
    // (2,2).
    EXPECT_EQ(f.nfe, 1 + 2 + 3);  // N + N(N+1)/2
  }
}

TEST(Hessn, DiagonalStepsFromTheSavedValueWithScaledIntervals) {
  // With IHX = 1 and H = 1e-4 the interval is max(x, 0.1) * 0.001: the second
  // step of the diagonal must not be recomputed from the shifted value.
  test::Frame f(1, shifted_square);
  // The interval is 0.001, so the points are 1.001 and 1.002 and the second difference gives 2.
  // Rescaling from the shifted 1.001 would put the second point at 1.002001 and, divided by the
  // same 1e-6, give about 0.004.
  std::array<double, 1> x{1.0};
  const double fx0 = f.eval.evaluate(x);
  std::array<double, 1> a{};
  hessn(f.eval, fx0, x, 1e-4, 1, MatrixView(a.data(), 1));
  EXPECT_NEAR(a[0], 2.0, 1e-6);
}

TEST(Hessn, IntervalUsesTheValueNotItsMagnitude) {
  test::Frame f(1, recording);
  calls.clear();
  // The larger of -5 and 0.1 is 0.1, so the interval is 0.1 * 1e-5 = 1e-6. With the magnitude it
  // would be 5e-5.
  std::array<double, 1> x{-5.0};
  std::array<double, 1> a{};
  hessn(f.eval, -5.0, x, 1e-6, 1, MatrixView(a.data(), 1));
  // For N = 1 these are the single and the double shift; the base value was passed in and not
  // recorded.
  ASSERT_EQ(calls.size(), 2u);
  const double hh = 1e-5;  // min(0.001, 10 H)
  EXPECT_DOUBLE_EQ(calls[0], -5.0 + 0.1 * hh);
  EXPECT_DOUBLE_EQ(calls[1], -5.0 + 0.1 * hh + 0.1 * hh);
}

}  // namespace
}  // namespace loomkin::optim
