#include "models/fit_indices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace loomkin::models {
namespace {

// Reference values from R's pchisq (R 4), to the digits shown.
TEST(FitIndices, NoncentralChiSquareAgreesWithR) {
  struct Case {
    double x, df, lambda, cdf;
  };
  for (const Case& c : {Case{5, 3, 2, 0.593405180083156}, Case{20, 10, 15, 0.313170949098997},
                        Case{1500, 1000, 400, 0.949898248300131}}) {
    EXPECT_NEAR(noncentral_chi_square_cdf(c.x, c.df, c.lambda), c.cdf, 1e-10)
        << c.x << " " << c.df << " " << c.lambda;
  }
  EXPECT_EQ(noncentral_chi_square_cdf(0.0, 3, 2), 0.0);
}

// The mixture: 1/2 chi2(0) + 1/2 chi2(1) halves the p-value of one degree of
// freedom; two bounds on top of two interior restrictions weigh
// chi2(2), chi2(3), chi2(4) by 1/4, 1/2, 1/4.
TEST(FitIndices, ChiBarSquareIsTheBinomialMixture) {
  EXPECT_NEAR(chi_bar_square_survival(2.7, 0, 1), 0.0501741232311452, 1e-12);
  EXPECT_NEAR(chi_bar_square_survival(4.0, 2, 2), 0.266067348211168, 1e-12);
  EXPECT_EQ(chi_bar_square_survival(0.0, 0, 1),
            1.0);  // the statistic at 0: every sample is as large
  EXPECT_NEAR(chi_bar_square_survival(3.0, 4, 0), std::exp(-1.5) * (1 + 1.5), 1e-12);
}

// RMSEA of T = 40 on 11 df at N = 500 by hand: sqrt(29 / (11 * 499)), and
// the interval's non-centralities found by R's uniroot.
TEST(FitIndices, RmseaAndItsIntervalByHand) {
  const auto r = rmsea(40.0, 11, 500.0);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->value, std::sqrt(29.0 / (11.0 * 499.0)), 1e-15);
  EXPECT_NEAR(r->lower, 0.0492920102537, 1e-9);
  EXPECT_NEAR(r->upper, 0.0975548623638, 1e-9);
  // A statistic below its df: 0, and the lower end 0.
  const auto small = rmsea(5.0, 11, 500.0);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->value, 0.0);
  EXPECT_EQ(small->lower, 0.0);
  EXPECT_GT(small->upper, 0.0);
  EXPECT_FALSE(rmsea(5.0, 0, 500.0));
}

// CFI and TLI by hand: T = 40 on 11 df against a baseline of 900 on 18.
TEST(FitIndices, CfiAndTliByHand) {
  EXPECT_NEAR(cfi(40, 11, 900, 18), 1.0 - 29.0 / 882.0, 1e-15);
  EXPECT_NEAR(*tli(40, 11, 900, 18), (50.0 - 40.0 / 11.0) / 49.0, 1e-15);
  EXPECT_EQ(cfi(5, 11, 900, 18), 1.0);  // no misfit beyond the df
  EXPECT_EQ(cfi(5, 11, 10, 18), 1.0);   // neither has any
  EXPECT_FALSE(tli(5, 11, 18, 18));     // a baseline that fits as well as its df
}

}  // namespace
}  // namespace loomkin::models
