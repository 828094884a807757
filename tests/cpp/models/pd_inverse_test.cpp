/*
 * Checks pdinv_ on positive definite, indefinite and singular matrices. Random inputs come from
 * shifted_gram with fixed seeds and go through invert_with_pdinv, whose results are multiplied
 * back with product or compared with log_abs_determinant, so the expected values owe nothing to
 * the routine under test. Matrices are flat vectors in column-major order, entry (i, j) at j * n +
 * i, and the helpers rely on that layout without checking sizes.
 */
#include "models/pd_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "loomkin/models.h"

namespace loomkin::models {
namespace {

// ln |det A| by Gaussian elimination with partial pivoting.
double log_abs_determinant(std::vector<double> a, int n) {
  // The copy in a is overwritten. For [[0, 2], [3, 0]] the pivot search swaps the rows, and ln 3 +
  // ln 2 = ln 6 results.
  double logdet = 0.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::abs(a[c * n + r]) > std::abs(a[c * n + p])) p = r;
    }
    // A row swap flips the sign of the determinant, which the absolute value below drops.
    for (int k = 0; k < n; ++k) std::swap(a[k * n + c], a[k * n + p]);
    logdet += std::log(std::abs(a[c * n + c]));
    for (int r = c + 1; r < n; ++r) {
      const double f = a[c * n + r] / a[c * n + c];
      for (int k = c; k < n; ++k) a[k * n + r] -= f * a[k * n + c];
    }
  }
  return logdet;
}

std::vector<double> product(const std::vector<double>& x, const std::vector<double>& y, int n) {
  std::vector<double> z(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      // Column j of the result is the sum of the columns of x weighted by column j of y, so the
      // argument order matters.
      for (int i = 0; i < n; ++i) z[j * n + i] += x[k * n + i] * y[j * n + k];
    }
  }
  return z;
}

// B'B + shift*I for a random B: positive definite for shift > 0, indefinite
// for a shift below minus the smallest eigenvalue of B'B.
std::vector<double> shifted_gram(int n, double shift, std::mt19937& rng) {
  std::normal_distribution<double> z;
  std::vector<double> b(static_cast<std::size_t>(n) * n);
  for (double& x : b) x = z(rng);
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Entries (i, j) and (j, i) add the same products in the same order, which makes the matrix
      // exactly symmetric.
      for (int k = 0; k < n; ++k) a[j * n + i] += b[i * n + k] * b[j * n + k];
    }
    a[i * n + i] += shift;
  }
  return a;
}

struct Inverted {
  std::vector<double> ainv;
  double logdet;
  int32_t ierr;
};
Inverted invert_with_pdinv(const std::vector<double>& a, int32_t n) {
  // The status starts at 99, so a call that never sets it cannot pass for a success with 0.
  Inverted r{std::vector<double>(a.size()), 0.0, 99};
  std::vector<double> v(a.size()), e(n);
  pdinv_(a.data(), &n, &n, r.ainv.data(), v.data(), e.data(), &r.logdet, &r.ierr);
  return r;
}

TEST(PdInverse, InvertsPositiveDefiniteMatricesWithTheirLogDeterminant) {
  std::mt19937 rng(11);
  for (int n : {1, 2, 4, 12, 30}) {
    const std::vector<double> a = shifted_gram(n, 0.5, rng);
    const Inverted r = invert_with_pdinv(a, n);
    EXPECT_EQ(r.ierr, 0);
    // The tolerance grows with n because the logarithm is a sum of n terms.
    EXPECT_NEAR(r.logdet, log_abs_determinant(a, n), 1e-10 * n);
    const std::vector<double> identity = product(a, r.ainv, n);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(identity[j * n + i], i == j ? 1.0 : 0.0, 1e-9) << n;
        EXPECT_EQ(r.ainv[j * n + i], r.ainv[i * n + j]);
      }
    }
  }
}

TEST(PdInverse, OneByOne) {
  const Inverted r = invert_with_pdinv({4.0}, 1);
  EXPECT_EQ(r.ierr, 0);
  // 4 and 0.25 are exact in binary, hence no tolerance.
  EXPECT_EQ(r.ainv[0], 0.25);
  EXPECT_EQ(r.logdet, std::log(4.0));
}

// For an indefinite A without eigenvalues near 0 the fallback is
// V diag(1/|e|) V': then (A^+ A)^2 = I, and its log-determinant is ln |det A|.
TEST(PdInverse, IndefiniteMatrixGetsTheAbsoluteEigenvaluePseudoInverse) {
  std::mt19937 rng(5);
  const int n = 6;
  std::vector<double> a = shifted_gram(n, 0.0, rng);
  for (int i = 0; i < n; ++i) a[i * n + i] -= 2.5;  // some eigenvalues < 0
  const std::vector<double> untouched = a;
  const Inverted r = invert_with_pdinv(a, n);
  EXPECT_EQ(r.ierr, kNotPositiveDefinite);
  EXPECT_EQ(a, untouched);
  EXPECT_NEAR(r.logdet, log_abs_determinant(a, n), 1e-9);
  // With A = V diag(e) V', s is V diag(sign e) V': eigenvalues 1 and -1, square I.
  const std::vector<double> s = product(r.ainv, a, n);
  const std::vector<double> s2 = product(s, s, n);
  bool is_identity = true;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(s2[j * n + i], i == j ? 1.0 : 0.0, 1e-7);
      is_identity &= std::abs(s[j * n + i] - (i == j ? 1.0 : 0.0)) < 1e-6;
    }
  }
  EXPECT_FALSE(is_identity);
}

TEST(PdInverse, SingularMatrixHasItsZeroEigenvalueFloored) {
  // [[1, 1], [1, 1]]: eigenvalues 2 and 0; the pseudo-log-determinant is
  // ln 2 + ln 1.0E-7 (single precision).
  const Inverted r = invert_with_pdinv({1, 1, 1, 1}, 2);
  EXPECT_NE(r.ierr, 0);
  EXPECT_NEAR(r.logdet, std::log(2.0) + std::log(static_cast<double>(1.0e-7f)), 1e-9);
  // (1,1)(1,1)'/4 + (1,-1)(1,-1)'/(2 * 1.0E-7)
  const double big = 1.0 / (2.0 * static_cast<double>(1.0e-7f));
  // big is about 5.0E6, so the tolerance is about 0.005 and the 0.25 still counts.
  EXPECT_NEAR(r.ainv[0], 0.25 + big, 1e-9 * big);
  EXPECT_NEAR(r.ainv[1], 0.25 - big, 1e-9 * big);
}

}  // namespace
}  // namespace loomkin::models
