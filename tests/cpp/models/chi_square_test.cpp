// The chi-square upper tail against closed forms and published critical values.
#include "models/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

namespace loomkin::models {
namespace {

// Closed form of P(X > x) for integer df: for even df = 2m,
// e^(-x/2) sum_{k<m} (x/2)^k / k!; for odd df = 2m+1,
// erfc(sqrt(x/2)) + e^(-x/2) sum_{k=1..m} (x/2)^(k-1/2) / Gamma(k+1/2).
double closed_form_survival(double x, int df) {
  const double h = x / 2.0;
  double sum = 0.0;
  if (df % 2 == 0) {
    double term = 1.0;
    for (int k = 0; k < df / 2; ++k) {
      sum += term;
      term *= h / (k + 1);
    }
    return std::exp(-h) * sum;
  }
  double term = std::sqrt(h) / std::tgamma(1.5);
  for (int k = 1; k <= df / 2; ++k) {
    sum += term;
    term *= h / (k + 0.5);
  }
  return std::erfc(std::sqrt(h)) + std::exp(-h) * sum;
}

TEST(ChiSquareSurvival, EqualsTheClosedFormForIntegerDegreesOfFreedom) {
  for (int df : {1, 2, 3, 4, 5, 7, 10, 15, 30}) {
    for (double x : {0.001, 0.1, 0.5, 1.0, 2.0, 3.5, df - 0.5, df + 0.5, df + 1.0, 10.0, 25.0,
                     60.0, 150.0}) {
      if (x <= 0.0) continue;
      const double expected = closed_form_survival(x, df);
      EXPECT_NEAR(chi_square_survival(x, df), expected, 1e-13 + 1e-11 * expected)
          << "df = " << df << ", x = " << x;
    }
  }
}

TEST(ChiSquareSurvival, GivesFivePercentAndOnePercentAtTheirCriticalValues) {
  struct Case {
    double x;
    int df;
    double p;
  };
  for (const Case& c : {Case{3.841458820694124, 1, 0.05}, Case{5.991464547107979, 2, 0.05},
                        Case{11.070497693516351, 5, 0.05}, Case{6.634896601021214, 1, 0.01},
                        Case{23.209251158954356, 10, 0.01}, Case{50.89218131151707, 30, 0.01}}) {
    EXPECT_NEAR(chi_square_survival(c.x, c.df), c.p, 1e-12) << "df = " << c.df;
  }
}

TEST(ChiSquareSurvival, KeepsRelativeAccuracyFarInTheTail) {
  // df = 1: P = erfc(sqrt(x / 2)); at x = 200 about 2.6e-45.
  for (double x : {50.0, 100.0, 200.0}) {
    const double expected = std::erfc(std::sqrt(x / 2.0));
    EXPECT_NEAR(chi_square_survival(x, 1) / expected, 1.0, 1e-10) << x;
  }
}

TEST(ChiSquareSurvival, HandlesTheEdgesOfItsDomain) {
  EXPECT_EQ(chi_square_survival(0.0, 3), 1.0);
  EXPECT_EQ(chi_square_survival(-2.5, 3), 1.0);  // a negative difference: no evidence
  EXPECT_EQ(chi_square_survival(INFINITY, 3), 0.0);
  EXPECT_TRUE(std::isnan(chi_square_survival(1.0, 0)));
  EXPECT_TRUE(std::isnan(chi_square_survival(NAN, 2)));
}

TEST(RegularizedUpperGamma, HalfIntegerOrderIsTheComplementaryErrorFunction) {
  for (double x : {0.01, 0.3, 1.0, 1.5, 4.0, 9.0})
    EXPECT_NEAR(regularized_upper_gamma(0.5, x), std::erfc(std::sqrt(x)), 1e-14) << x;
  EXPECT_TRUE(std::isnan(regularized_upper_gamma(-1.0, 1.0)));
}

}  // namespace
}  // namespace loomkin::models
