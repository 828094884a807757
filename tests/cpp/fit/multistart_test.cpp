// Several starts: the draws stay inside the bounds and follow RND's
// generator, the best end wins and is fitted again aloud, and the table
// counts the ends of each optimum.
#include "fit/multistart.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace loomkin::fit {
namespace {

constexpr double kH = 1e-4;

// A double well, (x^2 - 1)^2 + 0.3 x: its lower minimum near x = -1.0356, the
// other near 0.9604, the ridge between them near 0.075.
double well(double x) { return (x * x - 1) * (x * x - 1) + 0.3 * x; }
double slope(double x) { return 4 * x * (x * x - 1) + 0.3; }

// Parameter 1 is the well's x, parameter 2 is fixed, parameter 3 a wide
// "mean" whose optimum is 100 wherever it starts.
struct Wells {
  std::array<double, 3> xall{0.5, 7.0, 100.0};
  std::array<std::int32_t, 3> itp{1, 0, 1};
  std::array<double, 6> bounds{-2, -10, -1000, 2, 10, 1000};
  std::vector<bool> quiet;  // one entry per fit
  std::vector<double> starts;
  double spike_below = -HUGE_VAL;  // ends below this x do not converge

  StartSpace space() { return {xall, itp, bounds, kH}; }
  FitFromStart fit() {
    return [this](bool q) {
      quiet.push_back(q);
      starts.push_back(xall[0]);
      double& x = xall[0];
      for (int i = 0; i < 20000; ++i) x = std::clamp(x - 0.01 * slope(x), -2.0, 2.0);
      xall[2] = 100.0;
      itp[2] = 0;  // as almize leaves a parameter it fixed at a bound
      return StartEnd{2 * well(x), !(x < spike_below)};
    };
  }
};

TEST(DrawStart, MovesOnlyTheEstimatedParametersAndStaysInsideTheBounds) {
  Wells w;
  transform::UniformStream draws(12345);
  transform::UniformStream same(12345);
  std::array<double, 3> start{};
  for (int k = 0; k < 200; ++k) {
    const std::array<double, 3> x0{1.9999, 7.0, 100.0};
    draw_start(x0, w.space(), draws, start);
    const double u1 = same.next(), u3 = same.next();
    EXPECT_DOUBLE_EQ(start[0], std::min(1.9999 + 1.0 * (2 * u1 - 1), 2 - 3 * kH));
    EXPECT_EQ(start[1], 7.0);
    EXPECT_DOUBLE_EQ(start[2], 100.0 + 10.0 * (2 * u3 - 1));
    EXPECT_GE(start[0], -2 + 3 * kH);
  }
}

TEST(FitFromStarts, KeepsTheLowestOptimumAndCountsTheEndsOfEach) {
  Wells w;
  transform::UniformStream draws(2024);
  const MultiStartOutcome m = fit_from_starts(10, w.space(), draws, w.fit());
  ASSERT_EQ(m.optima.size(), 2u);
  EXPECT_NEAR(m.optima[0].minus_2_ln_l, 2 * well(-1.0356), 1e-3);
  EXPECT_NEAR(m.optima[1].minus_2_ln_l, 2 * well(0.9604), 1e-3);
  EXPECT_EQ(m.optima[0].starts + m.optima[1].starts, 10);
  EXPECT_EQ(m.optima[1].first_start, 1);  // the analysis' own start ends in the upper well
  EXPECT_NE(m.best_start, 1);
  EXPECT_LT(m.optima[0].largest_difference, 1e-6);
  EXPECT_NEAR(m.optima[1].largest_difference, 0.9604 + 1.0356, 1e-3);
  // Ten quiet fits, then the best one again aloud from its own start, with
  // ITP as the cards set it.
  ASSERT_EQ(w.quiet.size(), 11u);
  for (int j = 0; j < 10; ++j) EXPECT_TRUE(w.quiet[static_cast<std::size_t>(j)]);
  EXPECT_FALSE(w.quiet.back());
  EXPECT_EQ(w.starts[0], 0.5);
  EXPECT_EQ(w.starts.back(), w.starts[static_cast<std::size_t>(m.best_start - 1)]);
  EXPECT_NEAR(w.xall[0], -1.0356, 1e-3);
  EXPECT_EQ(w.xall[1], 7.0);
}

// The lower well's ends do not converge (as a spike of the likelihood
// would not): the lowest converged end, in the upper well, is reported and
// fitted again; the table still lists the lower one first.
TEST(FitFromStarts, ReportsTheLowestConvergedEnd) {
  Wells w;
  w.spike_below = 0.0;
  transform::UniformStream draws(2024);
  const MultiStartOutcome m = fit_from_starts(10, w.space(), draws, w.fit());
  ASSERT_EQ(m.optima.size(), 2u);
  EXPECT_EQ(m.optima[0].converged, 0);
  EXPECT_EQ(m.optima[1].converged, m.optima[1].starts);
  EXPECT_TRUE(m.best_converged);
  EXPECT_NE(m.best_start, m.lowest_start);
  EXPECT_NEAR(m.lowest_minus_2_ln_l, 2 * well(-1.0356), 1e-3);
  EXPECT_EQ(w.starts.back(), w.starts[static_cast<std::size_t>(m.best_start - 1)]);
  EXPECT_NEAR(w.xall[0], 0.9604, 1e-3);

  // No end converges: the lowest is reported.
  Wells none;
  none.spike_below = HUGE_VAL;
  transform::UniformStream same(2024);
  const MultiStartOutcome n = fit_from_starts(10, none.space(), same, none.fit());
  EXPECT_FALSE(n.best_converged);
  EXPECT_EQ(n.best_start, n.lowest_start);
  EXPECT_NEAR(none.xall[0], -1.0356, 1e-3);
}

// Bounds closer together than 6H leave no room to draw in: the start keeps
// its value (and its draw is still taken).
TEST(DrawStart, BoundsNarrowerThanSixIntervalsKeepTheStart) {
  Wells w;
  w.bounds = {0.0, -10, -1000, 4 * kH, 10, 1000};
  transform::UniformStream draws(5), same(5);
  std::array<double, 3> start{};
  const std::array<double, 3> x0{2 * kH, 7.0, 100.0};
  draw_start(x0, w.space(), draws, start);
  EXPECT_EQ(start[0], 2 * kH);
  same.next();
  EXPECT_DOUBLE_EQ(start[2], 100.0 + 10.0 * (2 * same.next() - 1));
}

TEST(FitFromStarts, TheSameStateGivesTheSameStarts) {
  Wells a, b;
  transform::UniformStream da(99), db(99);
  const MultiStartOutcome ma = fit_from_starts(6, a.space(), da, a.fit());
  const MultiStartOutcome mb = fit_from_starts(6, b.space(), db, b.fit());
  EXPECT_EQ(a.starts, b.starts);
  EXPECT_EQ(ma.best_start, mb.best_start);
  ASSERT_EQ(ma.optima.size(), mb.optima.size());
  for (std::size_t i = 0; i < ma.optima.size(); ++i)
    EXPECT_EQ(ma.optima[i].starts, mb.optima[i].starts);
}

TEST(FitFromStarts, OneStartIsTheFitFromTheAnalysisStart) {
  Wells w;
  transform::UniformStream draws(7);
  const MultiStartOutcome m = fit_from_starts(1, w.space(), draws, w.fit());
  ASSERT_EQ(m.optima.size(), 1u);
  EXPECT_EQ(m.optima[0].starts, 1);
  EXPECT_EQ(m.best_start, 1);
  EXPECT_EQ(w.starts, (std::vector<double>{0.5, 0.5}));
}

}  // namespace
}  // namespace loomkin::fit
