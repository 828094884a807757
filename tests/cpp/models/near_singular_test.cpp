// The nearly singular family matrices against closed forms: the smallest
// eigenvalue of a 2 x 2 correlation matrix is 1 - |r|, that of an n x n
// matrix with every correlation rho is 1 - rho; and the judgement of a
// likelihood's families does not depend on the units of the variables.
#include "models/near_singular.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "models/family_likelihood.h"
#include "models/family_reference.h"

namespace loomkin::models {
namespace {

constexpr int kN = 4;

// S = D R D with R's off-diagonal elements all rho (n x n, n <= kN) and D
// the standard deviations sd; X = U^-1 of its Cholesky factor (S = U'U).
struct Equicorrelated {
  std::array<double, kN * kN> s{}, x{}, work{}, v{};
  std::array<double, kN> e{};
  int n;
  Equicorrelated(int order, double rho, const std::array<double, kN>& sd) : n(order) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) s[j * kN + i] = (i == j ? 1.0 : rho) * sd[i] * sd[j];
    std::array<double, kN * kN> u{};
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i <= j; ++i) {
        double sum = s[j * kN + i];
        for (int k = 0; k < i; ++k) sum -= u[i * kN + k] * u[j * kN + k];
        u[j * kN + i] = i == j ? std::sqrt(sum) : sum / u[i * kN + i];
      }
    }
    // X = U^-1, column by column of the identity: U X = I.
    for (int c = 0; c < n; ++c) {
      for (int r = c; r >= 0; --r) {
        double sum = r == c ? 1.0 : 0.0;
        for (int k = r + 1; k <= c; ++k) sum -= u[k * kN + r] * x[c * n + k];
        x[c * n + r] = sum / u[r * kN + r];
      }
    }
  }
  // ln det R = ln(1 + (n - 1) rho) + (n - 1) ln(1 - rho).
  NearSingularity judged(double rho) {
    const double log_det_r = std::log1p((n - 1) * rho) + (n - 1) * std::log1p(-rho);
    return near_singularity(ConstMatrix{s.data(), kN}, log_det_r, ConstMatrix{x.data(), n}, n,
                            Matrix{work.data(), kN}, Matrix{v.data(), kN}, e);
  }
};

struct Case {
  const char* what;
  int n;
  double one_less_rho;  // the smallest eigenvalue of R
  bool below;
};

// With 1 - rho near the floor the bounds 1/tr(R^-1) and n/tr(R^-1) enclose
// it and the eigenvalues are computed; far from it the bounds decide.
const Case kCases[] = {
    {"2 x 2, well above", 2, 0.1, false},
    {"2 x 2, just above", 2, 1.5 * kRelativeEigenvalueFloor, false},
    {"2 x 2, just below", 2, 0.7 * kRelativeEigenvalueFloor, true},
    {"2 x 2, far below", 2, 1e-12, true},
    {"4 x 4, just above", 4, 1.5 * kRelativeEigenvalueFloor, false},
    {"4 x 4, just below", 4, 0.8 * kRelativeEigenvalueFloor, true},
};

TEST(NearSingularity, JudgesTheSmallestEigenvalueOfTheCorrelationMatrixInAnyUnits) {
  for (const Case& c : kCases) {
    for (const std::array<double, kN>& sd :
         {std::array<double, kN>{1, 1, 1, 1}, std::array<double, kN>{1000, 1, 0.01, 3e4}}) {
      Equicorrelated m(c.n, 1.0 - c.one_less_rho, sd);
      const NearSingularity s = m.judged(1.0 - c.one_less_rho);
      EXPECT_EQ(s.below_floor, c.below) << c.what << ", sd " << sd[0];
      EXPECT_LE(s.lower_bound, c.one_less_rho * (1 + 1e-6)) << c.what;
      EXPECT_NEAR(
          smallest_correlation_eigenvalue(ConstMatrix{m.s.data(), kN}, c.n,
                                          Matrix{m.work.data(), kN}, Matrix{m.v.data(), kN}, m.e),
          c.one_less_rho, 1e-9)
          << c.what;
    }
  }
}

// The fixture's families with the father's phenotype and index correlated
// 1 - 5e-7: every family with both of the father's values is nearly
// singular, whether the phenotype is in its units or a thousand times them;
// the value of -ln L is that of the same matrices, counted or not.
TEST(NearSingularity, AFamilyCountsTheSameInAnyUnitsOfItsVariables) {
  const reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  std::array<double, 6> means{0.1, 0.4, -0.2, 0.3, 0.05, 0.5};
  std::array<double, 6> variances{1.2, 0.8, 1.5, 0.9, 1.1, 0.7};
  std::array<double, 36> correlations{};
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < j; ++i) correlations[6 * j + i] = 0.1;
  correlations[6 * 1 + 0] = 1.0 - 5e-7;
  int with_both = 0;
  for (std::int32_t f = 0; f < fixture.families; ++f)
    with_both += fixture.counts[6 * f] > 0 && fixture.counts[6 * f + 1] > 0;
  ASSERT_GT(with_both, 0);

  FamilyLikelihood work(100);
  const FamilyFit natural =
      work.evaluate_grouped(fixture.view(), {means, variances, correlations}, {});
  EXPECT_EQ(natural.near_singular, with_both);
  EXPECT_EQ(natural.not_positive_definite, 0);

  // The father's phenotype (the first value of a family that has one) in
  // thousandths.
  reference::Families scaled = fixture;
  std::size_t at = 0;
  for (std::int32_t f = 0; f < fixture.families; ++f) {
    if (fixture.counts[6 * f] > 0) scaled.values[at] *= 1000.0f;
    for (int v = 0; v < 6; ++v) at += static_cast<std::size_t>(fixture.counts[6 * f + v]);
  }
  means[0] *= 1000.0;
  variances[0] *= 1e6;
  FamilyLikelihood other(100);
  const FamilyFit thousandfold =
      other.evaluate_grouped(scaled.view(), {means, variances, correlations}, {});
  EXPECT_EQ(thousandfold.near_singular, natural.near_singular);
  EXPECT_EQ(thousandfold.not_positive_definite, 0);
}

}  // namespace
}  // namespace loomkin::models
