// invert and chlsky: inverse, log-determinant, failures.
#include "linalg/cholesky.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace loomkin::linalg {
namespace {

// Small matrices with known answers go through invert and chlsky in place, and the tests read the
// overwritten array and the log-determinant back. Storage is column-major, so with a leading
// dimension of 2 the upper off-diagonal element is a[2] and the lower a[1].
TEST(Invert, GivesTheInverseInBothTrianglesAndTheLogDeterminant) {
  // A = [4 2 0; 2 5 3; 0 3 6] in a leading dimension of 4; only the upper
  // triangle is given, the lower holds junk.
  constexpr int ld = 4;
  std::array<double, ld * 3> a{};
  const Matrix m{a.data(), ld};
  const double full[3][3] = {{4, 2, 0}, {2, 5, 3}, {0, 3, 6}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = i <= j ? full[i][j] : -99.0;
  double logdet = 0.0;
  ASSERT_EQ(invert(m, 3, logdet), 0);
  // det = 4 (30 - 9) - 2 (12) = 60
  EXPECT_NEAR(logdet, std::log(60.0), 1e-13);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double product = 0.0;
      // The product uses full because m now holds the inverse.
      for (int k = 0; k < 3; ++k) product += full[i][k] * m(k, j);
      EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-14) << i << j;
      // Exact equality: the lower triangle must mirror the upper, replacing the -99 junk.
      EXPECT_EQ(m(i, j), m(j, i));
    }
  }
}

TEST(Invert, OneByOne) {
  std::array<double, 1> a{2.5};
  double logdet = 0.0;
  ASSERT_EQ(invert(Matrix{a.data(), 1}, 1, logdet), 0);
  EXPECT_DOUBLE_EQ(a[0], 0.4);
  EXPECT_DOUBLE_EQ(logdet, std::log(2.5));
}

TEST(Chlsky, StoresUWithItsReciprocalDiagonal) {
  std::array<double, 4> a{4.0, 0.0, 2.0, 10.0};  // [4 2; 2 10]: U = [2 1; 0 3]
  double logdet = 0.0;
  ASSERT_EQ(chlsky(Matrix{a.data(), 2}, 2, logdet), 0);
  EXPECT_DOUBLE_EQ(a[0], 0.5);
  EXPECT_DOUBLE_EQ(a[2], 1.0);
  EXPECT_DOUBLE_EQ(a[3], 1.0 / 3.0);
  // The determinant is the squared product of U's diagonal, (2 * 3)^2 = 36.
  EXPECT_NEAR(logdet, std::log(36.0), 1e-14);
}

TEST(Invert, NotPositiveDefiniteZeroesTheUpperTriangleAndKeepsTheLower) {
  for (double corner : {1.0, std::numeric_limits<double>::quiet_NaN()}) {
    // The first pivot, 1, passes; the second is 1 - 2^2 = -3 or NaN, so failure comes midway.
    std::array<double, 4> a{1.0, 7.0, 2.0, corner};  // [1 2; 2 1] or a NaN pivot
    // Starts nonzero so that the final 0 proves a failed call writes it.
    double logdet = 5.0;
    EXPECT_EQ(invert(Matrix{a.data(), 2}, 2, logdet), -1);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[1], 7.0);
    EXPECT_EQ(logdet, 0.0);
  }
}

}  // namespace
}  // namespace loomkin::linalg
