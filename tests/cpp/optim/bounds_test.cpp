// chkbnd and setbnd.
#include "optim/bounds.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "host/stop.h"
#include "optim/optim_test_frame.h"

namespace loomkin::optim {
namespace {

// Bundles the point, its limits and the direction for chkbnd. T and TBND go in by reference, so a
// test reads the results from its own variables.
struct Limits {
  std::array<double, 3> x, xl, xu, p;
  VectorView v(std::array<double, 3>& a) { return VectorView(a.data(), 3); }
  std::int32_t check(double& t, double& tbnd, double h) {
    return chkbnd(v(x), v(xl), v(xu), v(p), t, tbnd, h);
  }
};

TEST(Chkbnd, ReportsTheParameterAtItsLimitLaterOneWinningLowerTies) {
  const double h = 1e-4;
  // Parameters 1 and 2 sit on their lower limits and parameter 3 on its upper one, which gives
  // three candidates for one return value.
  Limits a{{0.0, 1.0, 2.0}, {0.0, 1.0, 1.0}, {5.0, 5.0, 2.0}, {1, 1, 1}};
  double t = 1.0, tbnd = 0.0;
  EXPECT_EQ(a.check(t, tbnd, h), 2);  // lower tie at 0: the later one; upper tie: not replaced
  Limits b{{0.0, 1.0, 2.0}, {-1.0, -1.0, -1.0}, {5.0, 5.0, 2.0}, {1, 1, 1}};
  EXPECT_EQ(b.check(t, tbnd, h), 3);
  // The distance to the lower limit is 0.5e-6 and the tolerance is 0.01 * 1e-4 = 1e-6, so the
  // parameter counts as being at its limit.
  Limits c{{0.5e-6, 1.0, 2.0}, {0.0, -1.0, -1.0}, {5.0, 5.0, 5.0}, {1, 1, 1}};
  EXPECT_EQ(c.check(t, tbnd, h), 1);  // within 0.01 H
}

TEST(Chkbnd, StepToTheFirstLimitAndTheCutOfT) {
  const double h = 1e-4;
  // Distance over speed gives 2/1 for the first parameter and 1/4 for the second. The third does
  // not move and so has no limit to reach. The smallest, 0.25, is TBND.
  Limits a{{0.0, 0.0, 0.0}, {-1.0, -1.0, -1.0}, {2.0, 3.0, 4.0}, {1.0, -4.0, 0.0}};
  double t = 0.05, tbnd = 0.0;
  EXPECT_EQ(a.check(t, tbnd, h), 0);
  EXPECT_DOUBLE_EQ(tbnd, 0.25);  // the second parameter reaches -1 at 0.25
  EXPECT_DOUBLE_EQ(t, 0.05);
  t = 0.2;
  EXPECT_EQ(a.check(t, tbnd, h), 0);
  // T = 0.2 is cut to just under half the way to the limit, 0.25 * 0.4999 = 0.124975, while the
  // 0.05 above was short enough to stay.
  EXPECT_DOUBLE_EQ(t, 0.25 * (0.5 - h));
  Limits far{{0.0, 0.0, 0.0}, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {1.0, 1.0, 1.0}};
  EXPECT_EQ(far.check(t, tbnd, h), 0);
  // The limits are 1e9 steps away, but TBND stays at 1e5.
  EXPECT_DOUBLE_EQ(tbnd, 100000.0);
}

void sum(double& fx, std::span<const double> x, std::span<double>) { fx = x[0] + x[1] + x[2]; }

TEST(Setbnd, FixesTheParameterAtTheNearerBoundAndShortensTheVectors) {
  test::Frame f(4, sum);
  // The second parameter is fixed, so iterated positions 1, 2, 3 stand for parameters 1, 3, 4 of
  // the full vector.
  f.itp = {1, 0, 1, 1};
  f.xall = {0.0, 9.0, 0.9, 0.0};
  const double h = 0.01;
  std::array<double, 3> x{0.1, 0.9, 0.5}, xl{0.02, 0.02, 0.02}, xu{0.98, 0.98, 0.98}, g{1, 2, 3};
  IteratedVectors v{VectorView(x.data(), 3), VectorView(xl.data(), 3), VectorView(xu.data(), 3),
                    VectorView(g.data(), 3)};
  int n = 3;
  double fval = 0.0;
  // The argument 2 is a position among the iterated parameters and the result 3 is the same
  // parameter in the full vector. Its value 0.9 is closer to 0.98 than to 0.02, so the upper side
  // is chosen.
  EXPECT_EQ(setbnd(f.eval, 2, n, v, f.itp, h, fval), 3);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(f.itp, (std::vector<std::int32_t>{1, 0, 0, 1}));
  // The value lies two H beyond the inner limit: 0.98 + 2 * 0.01.
  EXPECT_DOUBLE_EQ(f.xall[2], 1.0);  // the upper bound
  // The entries behind the removed one move down, so x starts 0.1, 0.5 and the gradient moves with
  // it.
  EXPECT_EQ(x[1], 0.5);
  EXPECT_EQ(g[1], 3.0);
  EXPECT_EQ(v.x.size(), 2);
  // FVAL belongs to the new point (0.1, 9, 1, 0.5), of which sum adds the first three.
  EXPECT_DOUBLE_EQ(fval, 0.1 + 9.0 + 1.0);
  EXPECT_EQ(f.nfe, 1);
  // Only two iterated parameters are left, so position 3 is out of range.
  EXPECT_THROW(setbnd(f.eval, 3, n, v, f.itp, h, fval), host::Stop);
}

// No value beyond 0.95 in the third parameter: its upper bound 1 is refused.
void sum_below(double& fx, std::span<const double> x, std::span<double> cc) {
  sum(fx, x, cc);
  if (x[2] > 0.95) fx = std::numeric_limits<double>::quiet_NaN();
}

TEST(Setbnd, LeavesTheParameterFreeWhereTheModelHasNoValueAtTheBound) {
  test::Frame f(4, sum_below);
  f.itp = {1, 0, 1, 1};
  f.xall = {0.0, 9.0, 0.9, 0.0};
  // The second upper limit differs from its neighbours, so entries put back in the wrong place
  // would show in the comparison of xu below.
  std::array<double, 3> x{0.1, 0.9, 0.5}, xl{0.02, 0.02, 0.02}, xu{0.98, 0.97, 0.98}, g{1, 2, 3};
  IteratedVectors v{VectorView(x.data(), 3), VectorView(xl.data(), 3), VectorView(xu.data(), 3),
                    VectorView(g.data(), 3)};
  int n = 3;
  double fval = 0.0;
  // Zero means that nothing was fixed. N, the views, ITP and the four vectors must then be as they
  // were before the call.
  EXPECT_EQ(setbnd(f.eval, 2, n, v, f.itp, 0.01, fval), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(v.x.size(), 3);
  EXPECT_EQ(f.itp, (std::vector<std::int32_t>{1, 0, 1, 1}));
  EXPECT_EQ(x, (std::array<double, 3>{0.1, 0.9, 0.5}));
  EXPECT_EQ(xu, (std::array<double, 3>{0.98, 0.97, 0.98}));
  EXPECT_EQ(g, (std::array<double, 3>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(f.xall[2], 0.9);
  EXPECT_DOUBLE_EQ(fval, 0.1 + 9.0 + 0.9);  // evaluated again at the point before
  // One evaluation at the bound, which gives NaN, and one back at the old point, so that the
  // model's state and FVAL belong to the point that is kept.
  EXPECT_EQ(f.nfe, 2);
}

}  // namespace
}  // namespace loomkin::optim
