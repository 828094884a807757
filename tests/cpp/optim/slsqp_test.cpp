// The SLSQP wrapper on problems with known optima and derivatives written out
// here: unconstrained, bounds active at the optimum, nonlinear inequalities
// and an equality; points without a value; an exception from the problem.
#include "optim/slsqp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace loomkin::optim {
namespace {

using Vector = std::vector<double>;

// A problem written as plain functions: value with gradient, and constraint
// values with their Jacobian (column-major, m x n).
struct Written : SlsqpProblem {
  std::function<double(const double*, double*)> f;
  std::function<void(const double*, double*, double*)> c;  // values, Jacobian or null
  std::size_t m = 0;
  int calls = 0;

  double evaluate(std::span<const double> x,
                  std::span<double> grad,
                  std::span<double> cc,
                  std::span<double> jac) override {
    ++calls;
    EXPECT_EQ(cc.size(), m);
    const double v = f(x.data(), grad.empty() ? nullptr : grad.data());
    if (m > 0) c(x.data(), cc.data(), jac.empty() ? nullptr : jac.data());
    return v;
  }
};

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  std::string name;
  Written problem;
  Vector x0, lower, upper;
  std::vector<ConstraintKind> kinds;
  Vector xmin;
  double fmin;
  double tolerance;
};

Written rosenbrock() {
  Written p;
  p.f = [](const double* x, double* g) {
    const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
    if (g != nullptr) {
      g[0] = -400.0 * x[0] * a - 2.0 * b;
      g[1] = 200.0 * a;
    }
    return 100.0 * a * a + b * b;
  };
  return p;
}

// Minimum of (x-2)^2 + (y+1)^2 + (z-0.5)^2 in the box [0,1]^3: (1, 0, 0.5).
Written shifted_bowl() {
  Written p;
  p.f = [](const double* x, double* g) {
    const double d[3] = {x[0] - 2.0, x[1] + 1.0, x[2] - 0.5};
    if (g != nullptr)
      for (int i = 0; i < 3; ++i) g[i] = 2.0 * d[i];
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  };
  return p;
}

// Rosen and Suzuki (1965): optimum -44 at (0, 1, 2, -1), the first and third
// constraints active.
Written rosen_suzuki() {
  Written p;
  p.m = 3;
  p.f = [](const double* x, double* g) {
    if (g != nullptr) {
      g[0] = 2.0 * x[0] - 5.0;
      g[1] = 2.0 * x[1] - 5.0;
      g[2] = 4.0 * x[2] - 21.0;
      g[3] = 2.0 * x[3] + 7.0;
    }
    return x[0] * x[0] + x[1] * x[1] + 2.0 * x[2] * x[2] + x[3] * x[3] - 5.0 * x[0] - 5.0 * x[1] -
           21.0 * x[2] + 7.0 * x[3];
  };
  p.c = [](const double* x, double* c, double* jac) {
    c[0] = 8.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] + x[3];
    c[1] = 10.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - 2.0 * x[3] * x[3] + x[0] + x[3];
    c[2] = 5.0 - 2.0 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2.0 * x[0] + x[1] + x[3];
    if (jac == nullptr) return;
    const double d[3][4] = {
        {-2.0 * x[0] - 1.0, -2.0 * x[1] + 1.0, -2.0 * x[2] - 1.0, -2.0 * x[3] + 1.0},
        {-2.0 * x[0] + 1.0, -4.0 * x[1], -2.0 * x[2], -4.0 * x[3] + 1.0},
        {-4.0 * x[0] - 2.0, -2.0 * x[1] + 1.0, -2.0 * x[2], 1.0}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) jac[i + 3 * j] = d[i][j];
  };
  return p;
}

// x + y on the circle x^2 + y^2 = 2: optimum -2 at (-1, -1). The second
// constraint value (x - 10 >= 0, violated everywhere near) is ignored.
Written on_circle() {
  Written p;
  p.m = 2;
  p.f = [](const double* x, double* g) {
    if (g != nullptr) g[0] = g[1] = 1.0;
    return x[0] + x[1];
  };
  p.c = [](const double* x, double* c, double* jac) {
    c[0] = x[0] * x[0] + x[1] * x[1] - 2.0;
    c[1] = x[0] - 10.0;
    if (jac == nullptr) return;
    jac[0] = 2.0 * x[0];
    jac[1] = 1.0;
    jac[2] = 2.0 * x[1];
    jac[3] = 0.0;
  };
  return p;
}

std::vector<Case> cases() {
  using K = ConstraintKind;
  return {
      {"Rosenbrock", rosenbrock(), {-1.2, 1.0}, {-5, -5}, {5, 5}, {}, {1.0, 1.0}, 0.0, 1e-5},
      {"BoundsActive",
       shifted_bowl(),
       {0.2, 0.7, 0.9},
       {0, 0, 0},
       {1, 1, 1},
       {},
       {1, 0, 0.5},
       2.0,
       1e-8},
      {"RosenSuzuki",
       rosen_suzuki(),
       {0, 0, 0, 0},
       {-kInf, -kInf, -kInf, -kInf},
       {kInf, kInf, kInf, kInf},
       {K::inequality, K::inequality, K::inequality},
       {0.0, 1.0, 2.0, -1.0},
       -44.0,
       1e-5},
      // The same with the optimum on a bound: x4 <= -1.
      {"RosenSuzukiAtBound",
       rosen_suzuki(),
       {0, 0, 0, -2},
       {-10, -10, -10, -10},
       {10, 10, 10, -1},
       {K::inequality, K::inequality, K::inequality},
       {0.0, 1.0, 2.0, -1.0},
       -44.0,
       1e-5},
      {"EqualityOnCircle",
       on_circle(),
       {0.5, -1.5},
       {-3, -3},
       {3, 3},
       {K::equality, K::ignored},
       {-1.0, -1.0},
       -2.0,
       1e-6},
  };
}

class SlsqpKnownOptima : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SlsqpKnownOptima, ReachesTheOptimum) {
  Case c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const SlsqpResult r = slsqp(c.problem, c.x0, c.lower, c.upper, c.kinds, SlsqpSettings{1e-12});
  EXPECT_NE(r.status, SlsqpStatus::failed) << r.message;
  EXPECT_NEAR(r.f, c.fmin, c.tolerance);
  ASSERT_EQ(r.x.size(), c.xmin.size());
  for (std::size_t j = 0; j < r.x.size(); ++j) {
    EXPECT_NEAR(r.x[j], c.xmin[j], std::sqrt(c.tolerance)) << j;
    EXPECT_GE(r.x[j], c.lower[j]);
    EXPECT_LE(r.x[j], c.upper[j]);
  }
  EXPECT_EQ(r.evaluations, c.problem.calls);
  EXPECT_GT(r.improvements, 0);
  EXPECT_LT(r.improvements, r.evaluations);
}

INSTANTIATE_TEST_SUITE_P(Problems,
                         SlsqpKnownOptima,
                         ::testing::Range<std::size_t>(0, 5),
                         [](const auto& info) { return cases()[info.param].name; });

TEST(Slsqp, StartOutsideTheBoundsIsMovedInside) {
  Written p = shifted_bowl();
  const Vector lower{0, 0, 0}, upper{1, 1, 1};
  const SlsqpResult r = slsqp(p, Vector{5.0, -3.0, 0.5}, lower, upper, {}, {});
  EXPECT_NEAR(r.f, 2.0, 1e-8);
}

// x^2 - 2x has its minimum 1 beyond the region where it has a value
// (x < 0.5): the minimizer ends at the edge of that region and never returns
// a point without a value.
TEST(Slsqp, PointsWithoutAValueAreSteppedBackFrom) {
  Written p;
  int undefined = 0;
  p.f = [&](const double* x, double* g) {
    if (x[0] >= 0.5) {
      ++undefined;
      return std::numeric_limits<double>::quiet_NaN();
    }
    if (g != nullptr) g[0] = 2.0 * x[0] - 2.0;
    return x[0] * x[0] - 2.0 * x[0];
  };
  const Vector lower{-10}, upper{10};
  const SlsqpResult r = slsqp(p, Vector{-3.0}, lower, upper, {}, {});
  EXPECT_GT(undefined, 0);
  EXPECT_TRUE(std::isfinite(r.f));
  EXPECT_LT(r.x[0], 0.5);
  EXPECT_LT(r.f, -3.0 * -3.0 + 6.0);  // better than the start
  EXPECT_DOUBLE_EQ(r.f, r.x[0] * r.x[0] - 2.0 * r.x[0]);
}

// NLopt would read the constraints of a start without a value before
// evaluating them: the start is evaluated first and refused.
TEST(Slsqp, AStartWithoutAValueEndsTheMinimizationThere) {
  Written p;
  p.m = 2;
  p.f = [](const double*, double*) { return std::numeric_limits<double>::quiet_NaN(); };
  p.c = [](const double*, double* c, double* jac) {
    c[0] = c[1] = 1.0;
    if (jac != nullptr) std::fill(jac, jac + 4, 0.0);
  };
  const Vector lower{-1, -1}, upper{1, 1};
  const std::vector<ConstraintKind> kinds{ConstraintKind::inequality, ConstraintKind::equality};
  const SlsqpResult r = slsqp(p, Vector{0.25, 3.0}, lower, upper, kinds, {});
  EXPECT_EQ(r.status, SlsqpStatus::no_value_at_start);
  EXPECT_EQ(r.message, "NO VALUE AT THE START");
  EXPECT_EQ(p.calls, 1);
  EXPECT_EQ(r.evaluations, 1);
  EXPECT_EQ(r.x, (Vector{0.25, 1.0}));
  EXPECT_FALSE(std::isfinite(r.f));
}

// The start evaluated ahead of the minimizer is the minimizer's first point:
// no evaluation is repeated there.
TEST(Slsqp, TheStartIsEvaluatedOnce) {
  Written p = rosenbrock();
  std::vector<Vector> points;
  auto f = p.f;
  p.f = [&](const double* x, double* g) {
    points.push_back({x[0], x[1]});
    return f(x, g);
  };
  const Vector lower{-5, -5}, upper{5, 5};
  const SlsqpResult r = slsqp(p, Vector{-1.2, 1.0}, lower, upper, {}, {});
  ASSERT_GE(points.size(), 2u);
  EXPECT_EQ(points[0], (Vector{-1.2, 1.0}));
  EXPECT_NE(points[1], points[0]);
  EXPECT_EQ(r.evaluations, static_cast<std::int32_t>(points.size()));
  EXPECT_NEAR(r.f, 0.0, 1e-6);
}

TEST(Slsqp, AnExceptionOfTheProblemIsRethrownAfterTheMinimizerStopped) {
  Written p = rosenbrock();
  int calls = 0;
  auto f = p.f;
  p.f = [&](const double* x, double* g) {
    if (++calls == 3) throw std::runtime_error("model stopped");
    return f(x, g);
  };
  const Vector lower{-5, -5}, upper{5, 5};
  EXPECT_THROW(slsqp(p, Vector{-1.2, 1.0}, lower, upper, {}, {}), std::runtime_error);
  EXPECT_EQ(calls, 3);
}

TEST(Slsqp, EvaluationLimitIsKept) {
  Written p = rosenbrock();
  SlsqpSettings s;
  s.max_evaluations = 7;
  const Vector lower{-5, -5}, upper{5, 5};
  const SlsqpResult r = slsqp(p, Vector{-1.2, 1.0}, lower, upper, {}, s);
  EXPECT_EQ(r.status, SlsqpStatus::evaluation_limit);
  EXPECT_LE(r.evaluations, 8);  // a constraint group may ask for one more point
  EXPECT_LE(r.f, 24.2);         // never worse than the start, f(-1.2, 1) = 24.2
}

}  // namespace
}  // namespace loomkin::optim
