// alfun and alfc: equalities, model numbers, penalty, counting, trace line.
#include "optim/evaluation.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/stop.h"
#include "io/record_io.h"
#include "optim/model_function.h"
#include "optim/optim_test_frame.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

// FX = sum of i * x_i, CC(1) = x_1 - 1.
void weighted_sum(double& fx, std::span<const double> x, std::span<double> cc) {
  // The sum is built up in fx itself, so it has to be cleared first. cc[0] is written even in
  // tests without constraints, which means the frame must hand over at least one slot.
  fx = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) fx += static_cast<double>(i + 1) * x[i];
  cc[0] = x[0] - 1.0;
}

TEST(Alfun, EqualitiesAreOnePassInIncreasingOrder) {
  test::Frame f(3, weighted_sum);
  f.itp = {1, -1, -2};
  // One value of x serves three parameters, because only the entry 1 in itp is iterated; the other
  // two are filled from it before the model runs.
  std::array<double, 1> x{4.0};
  const double fxc = f.eval.evaluate(x);
  EXPECT_EQ(f.xall, (std::vector<double>{4.0, 4.0, 4.0}));
  EXPECT_DOUBLE_EQ(f.fx, 4.0 + 8.0 + 12.0);
  EXPECT_DOUBLE_EQ(fxc, f.fx);
  EXPECT_EQ(f.nfe, 1);
}

TEST(Alfun, FixedParametersKeepTheirValuesAndLaterEqualitiesSeeThem) {
  test::Frame f(4, weighted_sum);
  // Parameter 4 follows 3, which follows the fixed parameter 1. It gets 7 only because parameter 3
  // was already replaced when its turn came.
  f.itp = {0, 1, -1, -3};
  f.xall = {7.0, 0.0, 0.0, 0.0};
  std::array<double, 1> x{2.0};
  f.eval.evaluate(x);
  EXPECT_EQ(f.xall, (std::vector<double>{7.0, 2.0, 7.0, 7.0}));
}

TEST(Alfun, NoModelLeavesFxAndStillCounts) {
  test::Frame f(1, nullptr);
  f.fx = 123.0;
  std::array<double, 1> x{1.0};
  EXPECT_DOUBLE_EQ(f.eval.evaluate(x), 123.0);
  EXPECT_EQ(f.nfe, 1);
}

TEST(Alfun, WithoutConstraintsFcIsUntouched) {
  test::Frame f(1, weighted_sum);
  // 55 is a marker that would be overwritten if the penalty were computed.
  f.fc = 55.0;
  std::array<double, 1> x{-3.0};  // CC = -4 would be penalised
  EXPECT_DOUBLE_EQ(f.eval.evaluate(x), -3.0);
  EXPECT_DOUBLE_EQ(f.fc, 55.0);
}

TEST(Alfun, OneViolatedInequalityAddsItsSquare) {
  test::Frame f(1, weighted_sum);
  f.eval.inlc = 1;
  std::array<double, 1> x{0.5};  // r = CC = -0.5
  EXPECT_DOUBLE_EQ(f.eval.evaluate(x), 0.5 + 0.25);
  // FC is twice what is added to FX: the returned value is FX + FC / 2, here 0.5 + 0.25.
  EXPECT_DOUBLE_EQ(f.fc, 0.5);
}

TEST(Alfc, EqualitiesCountOnBothSidesInequalitiesOnlyWhenViolated) {
  std::array<double, 4> cc{0.5, 0.5, -0.5, 1.0}, th{0, 0, 0, 2.0}, sg{2, 2, 2, 3},
      scale{1, 1, 2, 1}, thold{};
  std::array<std::int32_t, 4> ics{0, 1, 2, 1};
  // 2 * 0.25 (equality) + 0 (satisfied) + 2 * 1 (r = -1) + 3 * 1 (r = 1 - 2)
  EXPECT_DOUBLE_EQ(penalty_sum(Constraints{cc, th, sg, scale, thold, ics}), 0.5 + 2.0 + 3.0);
}

TEST(Alfun, StopsWhenXDoesNotMatchTheIteratedParameters) {
  test::Frame f(2, weighted_sum);
  std::array<double, 1> x{1.0};
  try {
    f.eval.evaluate(x);
    // Without this, an evaluate that returned normally would let the test pass unnoticed.
    FAIL();
  } catch (const host::Stop& s) {
    EXPECT_EQ(s.text(), "");
    EXPECT_STREQ(s.what(), "ALMINI (ALFUN): INTERNAL INITIALIZATION ERROR");
  }
}

TEST(Alfun, TraceLineAtVerbosityFourWithAndWithoutConstraints) {
  auto dir = loomkin::test::scratch_dir();
  io::open(31, (dir / "trace.txt").string(), io::OpenStatus::unknown);
  test::Frame f(1, weighted_sum);
  f.eval.iout = 31;
  f.eval.iverb = 4;
  std::array<double, 1> x{0.5};
  f.eval.evaluate(x);
  // Switching the constraint on between two calls on the same frame shows both line forms. The
  // count runs on to 2, and FXC becomes 0.5 + 0.5 / 2 = 0.75.
  f.eval.inlc = 1;
  f.eval.evaluate(x);
  io::close(31);
  auto lines = loomkin::test::read_lines(dir / "trace.txt");
  ASSERT_EQ(lines.size(), 2u);
  // G editing of a value in range is F editing, where the scale factor has no effect.
  EXPECT_EQ(lines[0], "         1)  FXC= 0.500000000000    ");
  EXPECT_EQ(lines[1],
            "         2)  FXC= 0.750000000000      FX= 0.500000000000     FC= 0.50000000    ");
}

}  // namespace
}  // namespace loomkin::optim
