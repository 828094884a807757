#include "linalg/jacobi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "loomkin/models.h"

namespace loomkin::linalg {
namespace {

// A random symmetric matrix in a column-major array with leading dimension
// ld, its strict lower triangle filled with garbage.
std::vector<double> random_symmetric(int n, int ld, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(ld) * n, 1e30);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) a[j * ld + i] = u(rng);
  }
  return a;
}

TEST(Jacobi, DecomposesSymmetricMatricesOfEveryOrder) {
  std::mt19937 rng(7);
  for (int n : {2, 3, 5, 10, 30}) {
    const int ld = n + 2;
    std::vector<double> a = random_symmetric(n, ld, rng);
    const std::vector<double> original = a;
    std::vector<double> v(static_cast<std::size_t>(ld) * n), e(n);
    jacobi({a.data(), ld}, n, EigenOrder::as_found, {v.data(), ld}, e);
    const auto at = [&](const std::vector<double>& m, int i, int j) {
      return i <= j ? m[j * ld + i] : m[i * ld + j];
    };
    double frobenius = 0.0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) frobenius += at(original, i, j) * at(original, i, j);
    }
    frobenius = std::sqrt(frobenius);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // A is kept above the diagonal and mirrored below it.
        EXPECT_EQ(a[j * ld + i], at(original, i, j)) << n;
        double av = 0.0, vtv = 0.0;
        for (int k = 0; k < n; ++k) {
          av += at(original, i, k) * v[j * ld + k];
          vtv += v[i * ld + k] * v[j * ld + k];
        }
        // A V = V E to the final threshold of the sweeps, a few 1e-9 of the norm.
        EXPECT_NEAR(av, v[j * ld + i] * e[j], 1e-8 * frobenius) << n;
        EXPECT_NEAR(vtv, i == j ? 1.0 : 0.0, 1e-13) << n;  // V'V = I
      }
    }
  }
}

TEST(Jacobi, SortsByDecreasingMagnitudeAndGivesTheCondition) {
  // Upper triangle of diag-free [[1, 2], [2, 1]] has eigenvalues 3 and -1;
  // with a third, uncoupled 0.5 on the diagonal the order is 3, -1, 0.5.
  std::vector<double> a{1, 0, 0, 2, 1, 0, 0, 0, 0.5};
  std::vector<double> v(9), e(3);
  const double cond = jacobi({a.data(), 3}, 3, EigenOrder::decreasing_magnitude, {v.data(), 3}, e);
  EXPECT_NEAR(e[0], 3.0, 1e-15);
  EXPECT_NEAR(e[1], -1.0, 1e-15);
  EXPECT_NEAR(e[2], 0.5, 1e-15);
  EXPECT_NEAR(cond, 6.0, 1e-14);
  EXPECT_NEAR(std::abs(v[0]), std::sqrt(0.5), 1e-15);  // (1, 1)/sqrt 2 for 3
  EXPECT_NEAR(v[0], v[1], 1e-15);
  EXPECT_EQ(std::abs(v[8]), 1.0);
}

TEST(Jacobi, EigensystemOfASpanLeavesItUntouched) {
  // [2 1 0; 1 2 0; 0 0 5]: eigenvalues 1, 3 (on (1, -1) and (1, 1)) and 5.
  const std::vector<double> a{2, 1, 0, 1, 2, 0, 0, 0, 5};
  const std::vector<double> original = a;
  const Eigensystem s = eigensystem(a, 3);
  EXPECT_EQ(a, original);
  std::vector<double> sorted = s.values;
  std::ranges::sort(sorted);
  EXPECT_NEAR(sorted[0], 1.0, 1e-14);
  EXPECT_NEAR(sorted[1], 3.0, 1e-14);
  EXPECT_NEAR(sorted[2], 5.0, 1e-14);
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      double av = 0.0;
      for (std::size_t j = 0; j < 3; ++j) av += a[j * 3 + i] * s.vectors[k * 3 + j];
      EXPECT_NEAR(av, s.values[k] * s.vectors[k * 3 + i], 1e-14);
    }
  }
}

TEST(Jacobi, ExportedRoutineSetsTheConditionOnlyWhenSortingOrForOneValue) {
  double a1 = 4.0, v1 = 0.0, e1 = 0.0, cond = -5.0;
  const int32_t one = 1, zero = 0, two = 2;
  jacobi_(&a1, &one, &one, &zero, &v1, &e1, &cond);
  EXPECT_EQ(e1, 4.0);
  EXPECT_EQ(v1, 1.0);
  EXPECT_EQ(cond, 1.0);
  double a[4] = {2, 0, 0, 0};  // diag(2, 0): the condition is 0
  double v[4], e[2];
  cond = -5.0;
  jacobi_(a, &two, &two, &zero, v, e, &cond);
  EXPECT_EQ(cond, -5.0);
  jacobi_(a, &two, &two, &one, v, e, &cond);
  EXPECT_EQ(cond, 0.0);
}

}  // namespace
}  // namespace loomkin::linalg
