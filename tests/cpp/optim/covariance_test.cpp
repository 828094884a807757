// covar: the inverse Hessian of a quadratic, unpenalized, and its failure;
// quasi_newton_covariance: the inverse of a factored B-matrix.
#include "optim/covariance.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "optim/b_matrix.h"
#include "optim/optim_test_frame.h"

namespace loomkin::optim {
namespace {

// f = 1/2 x'Ax - b'x with A = [4 1 0; 1 3 1; 0 1 2]; CC(1) = -1 - x1 is always
// violated, so a penalty would change the Hessian if it were not switched off.
constexpr double kA[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
// Its inverse: adjugate / det, det = 4 (6 - 1) - 1 (2) = 18.
constexpr double kInverseA[3][3] = {{5.0 / 18, -2.0 / 18, 1.0 / 18},
                                    {-2.0 / 18, 8.0 / 18, -4.0 / 18},
                                    {1.0 / 18, -4.0 / 18, 11.0 / 18}};
void quadratic(double& fx, std::span<const double> x, std::span<double> cc) {
  fx = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      fx += 0.5 * x[static_cast<std::size_t>(i)] * kA[i][j] * x[static_cast<std::size_t>(j)];
  fx -= x[0] + 2.0 * x[2];
  cc[0] = -1.0 - x[0];
}

void saddle(double& fx, std::span<const double> x, std::span<double>) { fx = x[0] * x[1]; }

TEST(Covar, QuadraticGivesTheExactInverseHessian) {
  test::Frame f(3, quadratic);
  f.eval.inlc = 1;
  std::array<double, 3> x{0.3, -0.2, 0.9};
  f.eval.evaluate(x);
  std::array<double, 16> cov{};
  MatrixView c(cov.data(), 4);
  ASSERT_EQ(covar(f.eval, f.fx, x, 1e-4, 0, c, 4), 0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(c(i, j), kInverseA[i - 1][j - 1], 1e-6) << i << j;
  // The last evaluation restores FX, FC and CC of X, with the penalty.
  EXPECT_DOUBLE_EQ(f.cc[0], -1.3);
  EXPECT_DOUBLE_EQ(f.fc, 2.0 * 1.3 * 1.3);
  EXPECT_EQ(f.nfe, 1 + 3 + 6 + 1);
}

TEST(Covar, IndefiniteHessianIsReportedNotFatal) {
  test::Frame f(2, saddle);
  std::array<double, 2> x{1.0, 1.0};
  f.eval.evaluate(x);
  std::array<double, 4> cov{};
  EXPECT_NE(covar(f.eval, f.fx, x, 1e-4, 0, MatrixView(cov.data(), 2), 2), 0);
}

TEST(QuasiNewtonCovariance, InvertsTheFactoredMatrixInBothTriangles) {
  // A factored as the minimizer holds it, the strict upper triangle scratch.
  std::array<double, 16> cov{};
  MatrixView c(cov.data(), 4);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) c(i, j) = i >= j ? kA[i - 1][j - 1] : -7.0;
  ASSERT_TRUE(factorize_ldl(c, 3));
  ASSERT_EQ(quasi_newton_covariance(c, 3), 0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(c(i, j), kInverseA[i - 1][j - 1], 1e-14) << i << j;
}

TEST(QuasiNewtonCovariance, RefusesAFactorWithAPivotNotAboveZero) {
  for (double pivot : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    std::array<double, 4> cov{2.0, 0.5, 0.0, pivot};  // D = (2, pivot), L(2, 1) = 0.5
    EXPECT_NE(quasi_newton_covariance(MatrixView(cov.data(), 2), 2), 0) << pivot;
  }
}

}  // namespace
}  // namespace loomkin::optim
