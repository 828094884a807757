// step: doubling, halving, the parabolic restart and values that are not numbers.
#include "optim/line_search.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "optim/optim_test_frame.h"

namespace loomkin::optim {
namespace {

void parabola(double& fx, std::span<const double> x, std::span<double>) {
  fx = (x[0] - 3.0) * (x[0] - 3.0);
}

// Lower than at 0 up to x = 1.5, not a number beyond.
void nan_beyond(double& fx, std::span<const double> x, std::span<double>) {
  fx = x[0] > 1.5 ? std::numeric_limits<double>::quiet_NaN() : -x[0];
}

struct Search {
  explicit Search(ModelFunction model) : frame(1, model) {}
  StepResult run(double start_t, double tmin = 0.0, double tbnd = 0.0, std::int32_t ibnd = 0) {
    t = start_t;
    f = frame.eval.evaluate(x);
    return line_search(frame.eval, f, VectorView(x.data(), 1), VectorView(xt.data(), 1),
                       VectorView(p.data(), 1), t, tmin, tbnd, ibnd);
  }
  test::Frame frame;
  std::array<double, 1> x{0.0}, xt{}, p{1.0};
  double f = 0.0, t = 0.0;
};

TEST(LineSearch, DoublesWhileTheGainKeepsUp) {
  Search s(parabola);
  EXPECT_EQ(s.run(0.5), StepResult::success);
  // f: 9 at 0, 6.25 at 0.5, 4 at 1, 1 at 2, 1 at 4: the step stops at 2
  EXPECT_DOUBLE_EQ(s.x[0], 2.0);
  EXPECT_DOUBLE_EQ(s.f, 1.0);
  EXPECT_DOUBLE_EQ(s.t, 2.0);
}

TEST(LineSearch, ValueThatIsNotANumberIsNeverAccepted) {
  Search s(nan_beyond);
  EXPECT_EQ(s.run(1.0), StepResult::success);
  EXPECT_DOUBLE_EQ(s.x[0], 1.0);
  EXPECT_DOUBLE_EQ(s.f, -1.0);
  Search first_trial(nan_beyond);
  EXPECT_EQ(first_trial.run(4.0),
            StepResult::success);  // NaN at 4, then halved to 2 (NaN), restart lower
  EXPECT_LE(first_trial.x[0], 1.5);
  EXPECT_FALSE(std::isnan(first_trial.f));
}

TEST(LineSearch, HalvesAndRestartsFromTheParabola) {
  Search s(parabola);
  s.p[0] = 1.0;
  EXPECT_EQ(s.run(16.0), StepResult::success);
  // 16: 169 > 9; 8: 25 > 9; parabola through 0, 8, 16 has its minimum at 3.
  EXPECT_DOUBLE_EQ(s.x[0], 3.0);
  EXPECT_DOUBLE_EQ(s.f, 0.0);
}

TEST(LineSearch, NoLowerValueLeavesXAndF) {
  Search s(parabola);
  s.p[0] = -1.0;  // uphill
  EXPECT_EQ(s.run(1.0, 0.01), StepResult::no_lower_value);
  EXPECT_EQ(s.x[0], 0.0);
  EXPECT_EQ(s.f, 9.0);
}

TEST(LineSearch, StopsDoublingBeforeAnActiveBound) {
  Search s(parabola);
  EXPECT_EQ(s.run(0.5, 0.0, 0.9, 1), StepResult::success);
  EXPECT_DOUBLE_EQ(s.x[0], 0.5);
  EXPECT_DOUBLE_EQ(s.t, 0.5);
}

}  // namespace
}  // namespace loomkin::optim
