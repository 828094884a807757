/*
 * Checks how two correlations, given as r and n, merge into one pooled r with its n and two
 * chi-squares, one on the r scale and one on Fisher's z scale. The expected figures are recomputed
 * here from the formulas and not copied from pool. Pairs without a usable z value get a fallback
 * result, and pool_ must give the same kind of answer through pointers.
 */
#include "pooling/estimate_pair.h"

#include <gtest/gtest.h>

#include <cmath>

#include "loomkin/pooling.h"

namespace loomkin::pooling {
namespace {

struct Pair {
  double ra, na, rb, nb;
};

// Fisher's z written out from its definition: z = atanh r, the pooled z is the
// n-weighted mean, the pooled r its tanh.
TEST(Pool, MatchesFishersZWeightedBySampleSize) {
  const Pair pairs[] = {
      {0.5, 100, 0.3, 100}, {0.9, 10, -0.2, 400}, {-0.75, 33, -0.74, 12}, {0.0, 1, 0.0, 1},
      {0.99, 5000, 0.1, 2}, {0.2, 0, 0.6, 50},    {-0.999, 7, 0.999, 7},  {0.3, 2.5, 0.31, 0.5},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << p.ra << " " << p.na << " " << p.rb << " " << p.nb);
    double za = std::atanh(p.ra), zb = std::atanh(p.rb);
    double z = (p.na * za + p.nb * zb) / (p.na + p.nb);
    double r = std::tanh(z);
    double d = (1 - r * r) * (1 - r * r);
    PooledPair got = pool({p.ra, p.na}, {p.rb, p.nb});
    EXPECT_TRUE(got.on_z_scale);
    EXPECT_NEAR(got.pooled.r, r, 1e-13);
    EXPECT_EQ(got.pooled.n, p.na + p.nb);
    // For the first pair z is 0.5493 and 0.3095 with mean 0.4294, so both lie 0.1199 away and the
    // sum is 200 * 0.01438 = 2.875. The weight is n itself, and the tolerance grows with the size
    // of the chi-square.
    EXPECT_NEAR(got.z_chi2, p.na * (za - z) * (za - z) + p.nb * (zb - z) * (zb - z),
                1e-12 * (1 + got.z_chi2));
    EXPECT_NEAR(got.r_chi2, (p.na * (p.ra - r) * (p.ra - r) + p.nb * (p.rb - r) * (p.rb - r)) / d,
                1e-11 * (1 + got.r_chi2));
  }
}

TEST(Pool, PairOffTheZScaleIsMarkedAndFinite) {
  // The total n is zero or negative, or an r is at or beyond 1 in size, where atanh has no finite
  // value.
  const Pair pairs[] = {
      {0.5, 0, 0.3, 0},    {0.5, -10, 0.3, 5}, {1.0, 10, 0.3, 20},
      {0.2, 10, -1.0, 20}, {1.5, 10, 0.3, 20}, {0.2, 10, -3.0, 1},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << p.ra << " " << p.na << " " << p.rb << " " << p.nb);
    PooledPair got = pool({p.ra, p.na}, {p.rb, p.nb});
    EXPECT_FALSE(got.on_z_scale);
    EXPECT_EQ(got.pooled.r, 0.0);
    EXPECT_EQ(got.pooled.n, p.na + p.nb);
    EXPECT_EQ(got.z_chi2, 0.0);
    // With the pooled r set to 0 the divisor (1 - r*r) squared is 1, so 1.0 with n 10 and 0.3 with
    // n 20 give 10 + 1.8 = 11.8.
    EXPECT_DOUBLE_EQ(got.r_chi2, p.na * p.ra * p.ra + p.nb * p.rb * p.rb);
  }
}

TEST(Pool, CorrelationsNextToOneStayFinite) {
  // For the largest double below 1, tanh of the pooled z may round up to exactly 1, which would
  // make the r-scale divisor zero.
  double next_to_one = std::nextafter(1.0, 0.0);
  PooledPair got = pool({next_to_one, 10}, {next_to_one, 10});
  EXPECT_TRUE(std::isfinite(got.pooled.r));
  EXPECT_TRUE(std::isfinite(got.r_chi2));
  EXPECT_TRUE(std::isfinite(got.z_chi2));
  EXPECT_LE(std::fabs(got.pooled.r), 1.0);
}

TEST(Pool, ExportedRoutineReturnsAllFourResults) {
  double ra = 0.5, na = 100, rb = 0.3, nb = 100, r = 0, n = 0, zchi2 = 0, rchi2 = 0;
  // The z-scale chi-square comes before the r-scale one in the argument list, the reverse of the
  // printed report.
  pool_(&ra, &na, &rb, &nb, &r, &n, &zchi2, &rchi2);
  EXPECT_NEAR(r, 0.4048, 5e-5);
  EXPECT_EQ(n, 200.0);
  EXPECT_NEAR(rchi2, 2.868, 5e-4);
  EXPECT_NEAR(zchi2, 2.875, 5e-4);
}

}  // namespace
}  // namespace loomkin::pooling
