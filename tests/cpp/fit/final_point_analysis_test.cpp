// The final-point analysis against closed forms: quadratics whose Newton
// step and inverse Hessian are exact, bounds and a circle constraint with a
// known Lagrangian, equated and unidentified parameters, saddles.
#include "fit/final_point_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace loomkin::fit {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// FX = (x - c)'A(x - c)/2 over all parameters; no constraints.
struct Quadratic {
  std::vector<double> a;  // n x n column-major
  std::vector<double> c;
  GradientModel model() const {
    return [this](double& fx, std::span<const double> x, std::span<double> gx, std::span<double>,
                  std::span<double>) {
      const std::size_t n = c.size();
      fx = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        gx[i] = 0.0;
        for (std::size_t j = 0; j < n; ++j) gx[i] += a[j * n + i] * (x[j] - c[j]);
        fx += 0.5 * (x[i] - c[i]) * gx[i];
      }
    };
  }
};

struct Problem {
  std::vector<double> xall;
  std::vector<std::int32_t> itp;
  std::vector<double> lower, upper;
  std::vector<std::int32_t> ics;
  bool constraints = false;
  std::size_t nc = 0;

  FinalPointAnalysis analyse(const GradientModel& model, std::int32_t families = 0) const {
    FinalPoint p{xall, itp, lower, upper, constraints, ics, 1e-5, nc};
    return analyse_final_point(model, FreeParameters(itp), p, [families] { return families; });
  }
};

Problem unbounded(std::vector<double> x) {
  const std::size_t n = x.size();
  return {x,
          std::vector<std::int32_t>(n, 1),
          std::vector<double>(n, -kInf),
          std::vector<double>(n, kInf),
          {},
          false,
          0};
}

const Quadratic kBowl{{4.0, 1.0, 0.5, 1.0, 3.0, 0.2, 0.5, 0.2, 2.0}, {1.0, -2.0, 0.5}};

// The inverse of the 3 x 3 matrix of kBowl, by cofactors.
std::vector<double> inverse3(const std::vector<double>& m) {
  auto at = [&](int i, int j) { return m[static_cast<std::size_t>(j * 3 + i)]; };
  const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                     at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                     at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
  std::vector<double> r(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[static_cast<std::size_t>(j * 3 + i)] =
          (at(i1, j1) * at(i2, j2) - at(i1, j2) * at(i2, j1)) / det;
    }
  return r;
}

TEST(FinalPoint, PredictsTheExactDecreaseOfAQuadraticAndItsInverseHessian) {
  struct Case {
    std::vector<double> x;
    bool converged;
  };
  const Case cases[] = {{{1.0, -2.0, 0.5}, true},
                        {{1.01, -2.02, 0.49}, true},
                        {{1.2, -1.5, 0.0}, false},
                        {{40.0, 30.0, -20.0}, false}};
  const std::vector<double> inv = inverse3(kBowl.a);
  for (const Case& c : cases) {
    const FinalPointAnalysis r = unbounded(c.x).analyse(kBowl.model());
    double fx = 0.0;
    std::vector<double> gx(3);
    kBowl.model()(fx, c.x, gx, {}, {});
    EXPECT_NEAR(r.verdict.predicted_decrease, 2.0 * fx, 1e-9 * (1.0 + fx));
    EXPECT_EQ(r.verdict.converged, c.converged) << c.x[0];
    EXPECT_TRUE(r.verdict.positive_definite);
    ASSERT_TRUE(r.covariance.obtained);
    for (std::size_t e = 0; e < 9; ++e) EXPECT_NEAR(r.covariance.cov[e], inv[e], 1e-8);
    double g = 0.0;
    for (double v : gx) g = std::max(g, std::abs(v));
    EXPECT_NEAR(r.verdict.max_gradient, g, 1e-9 * (1.0 + g));
    EXPECT_EQ(r.evaluations, 7);
  }
}

TEST(FinalPoint, ParametersOfNaturalSizeGiveTheSameVerdict) {
  // Means near 100 and variances near 200: the steps follow the scale.
  const Quadratic q{{0.04, 0.0, 0.0, 0.0, 0.01, 0.002, 0.0, 0.002, 0.0025}, {100.0, 200.0, -150.0}};
  const FinalPointAnalysis r = unbounded({100.5, 199.0, -151.0}).analyse(q.model());
  double fx = 0.0;
  std::vector<double> gx(3);
  q.model()(fx, std::vector<double>{100.5, 199.0, -151.0}, gx, {}, {});
  EXPECT_NEAR(r.verdict.predicted_decrease, 2.0 * fx, 1e-9);
  const std::vector<double> inv = inverse3(q.a);
  for (std::size_t e = 0; e < 9; ++e) EXPECT_NEAR(r.covariance.cov[e], inv[e], 1e-9 * inv[0]);
}

TEST(FinalPoint, ABoundHoldsOnlyWhenTheGradientPushesAgainstIt) {
  // Minimum of kBowl at x0 = 1; bound x0 <= 0.5 holds it there. With the
  // bound x0 >= 0.5 instead the fit pinned at 0.5 has not reached x0 = 1.
  Problem held = unbounded({0.5, 0.0, 0.0});
  held.upper[0] = 0.5;
  // On x0 = 0.5 the rest minimizes at x_r = c_r - A_rr^-1 A_r0 (0.5 - 1).
  const double d0 = -0.5;
  const double a11 = 3.0, a12 = 0.2, a22 = 2.0, det = a11 * a22 - a12 * a12;
  const double r1 = -1.0 * d0, r2 = -0.5 * d0;  // -A_r0 d0
  held.xall[1] = -2.0 + (a22 * r1 - a12 * r2) / det;
  held.xall[2] = 0.5 + (-a12 * r1 + a11 * r2) / det;
  FinalPointAnalysis r = held.analyse(kBowl.model());
  EXPECT_TRUE(r.verdict.converged);
  EXPECT_LT(r.verdict.predicted_decrease, 1e-12);
  EXPECT_LT(r.verdict.max_gradient, 1e-9);
  EXPECT_FALSE(r.covariance.estimable[0]);
  EXPECT_EQ(r.covariance.cov[0], 0.0);
  EXPECT_TRUE(r.covariance.estimable[1] && r.covariance.estimable[2]);
  EXPECT_NEAR(r.covariance.cov[4], a22 / det, 1e-9);
  EXPECT_NEAR(r.covariance.cov[5], -a12 / det, 1e-9);
  EXPECT_NEAR(r.covariance.cov[8], a11 / det, 1e-9);
  // -2 ln L falls beyond the bound: the verdict names it.
  ASSERT_EQ(r.verdict.held_at_bound.size(), 1u);
  EXPECT_EQ(r.verdict.held_at_bound[0].parameter, 0u);
  EXPECT_TRUE(r.verdict.held_at_bound[0].upper);
  EXPECT_EQ(r.verdict.held_at_bound[0].bound, 0.5);
  // At the bound of an optimum that lies on it nothing pushes.
  Problem touching = unbounded(kBowl.c);
  touching.lower[0] = kBowl.c[0];
  EXPECT_TRUE(touching.analyse(kBowl.model()).verdict.held_at_bound.empty());

  Problem pinned = held;
  pinned.upper[0] = kInf;
  pinned.lower[0] = 0.5;
  r = pinned.analyse(kBowl.model());
  EXPECT_FALSE(r.verdict.converged);
  double fx = 0.0;
  std::vector<double> gx(3);
  kBowl.model()(fx, pinned.xall, gx, {}, {});
  EXPECT_NEAR(r.verdict.predicted_decrease, 2.0 * fx, 1e-9);
  EXPECT_TRUE(r.verdict.held_at_bound.empty());  // the gradient points inwards
}

TEST(FinalPoint, ABoundThatBlocksTheNewtonStepLimitsThePredictedDecrease) {
  // FX = (x - 3)^2 / 2 from x = 0 with x <= 1: the decrease is FX(0) - FX(1) = 2.5.
  const Quadratic q{{1.0}, {3.0}};
  Problem p = unbounded({0.0});
  p.upper[0] = 1.0;
  const FinalPointAnalysis r = p.analyse(q.model());
  EXPECT_NEAR(r.verdict.predicted_decrease, 2.0 * 2.5, 1e-9);
  EXPECT_FALSE(r.verdict.converged);
}

// FX = (x - a)^2 + (y - b)^2 under CC = 1 - x^2 - y^2 >= 0, from outside the
// circle: the optimum is (a, b)/r on the circle, with multiplier r - 1 and
// the Lagrangian's Hessian 2r I on the tangent (-y, x).
GradientModel circle(double a, double b) {
  return [a, b](double& fx, std::span<const double> x, std::span<double> gx, std::span<double> cc,
                std::span<double> cjac) {
    fx = (x[0] - a) * (x[0] - a) + (x[1] - b) * (x[1] - b);
    gx[0] = 2.0 * (x[0] - a);
    gx[1] = 2.0 * (x[1] - b);
    cc[0] = 1.0 - x[0] * x[0] - x[1] * x[1];
    cjac[0] = -2.0 * x[0];
    cjac[1] = -2.0 * x[1];
  };
}

TEST(FinalPoint, AnActiveConstraintProjectsTheCovarianceOntoItsTangent) {
  const double a = 3.0, b = 4.0, r = 5.0;
  Problem p = unbounded({a / r, b / r});
  p.constraints = true;
  p.nc = 1;
  p.ics = {1};
  const FinalPointAnalysis f = p.analyse(circle(a, b));
  EXPECT_TRUE(f.verdict.converged);
  EXPECT_LT(f.verdict.predicted_decrease, 1e-10);
  EXPECT_LT(f.verdict.constraint_violation, 1e-15);
  EXPECT_LT(f.verdict.max_gradient, 1e-9);
  const double x = a / r, y = b / r;
  EXPECT_NEAR(f.covariance.cov[0], y * y / (2.0 * r), 1e-8);
  EXPECT_NEAR(f.covariance.cov[1], -x * y / (2.0 * r), 1e-8);
  EXPECT_NEAR(f.covariance.cov[3], x * x / (2.0 * r), 1e-8);

  // Off the optimum along the circle by an angle t, the decrease of the
  // quadratic model of the Lagrangian on the tangent, whose multiplier there
  // is r cos t - 1: (2 r sin t)^2 / (2 * 2 r cos t).
  const double t = 0.05, phi = std::atan2(b, a) + t;
  Problem off = p;
  off.xall = {std::cos(phi), std::sin(phi)};
  const FinalPointAnalysis g = off.analyse(circle(a, b));
  const double tangent_gradient = 2.0 * r * std::sin(t);
  EXPECT_NEAR(g.verdict.predicted_decrease,
              2.0 * tangent_gradient * tangent_gradient / (4.0 * r * std::cos(t)), 1e-9);

  // Violated by more than EPSCC: not converged, the violation recorded.
  Problem outside = p;
  outside.xall = {1.001 * a / r, 1.001 * b / r};
  const FinalPointAnalysis h = outside.analyse(circle(a, b));
  EXPECT_NEAR(h.verdict.constraint_violation, 1.001 * 1.001 - 1.0, 1e-12);
  EXPECT_FALSE(h.verdict.converged);
}

// The statuses of the constraints. Outside the unit circle the centre (a, b)
// holds the optimum on it, where grad FX = lambda grad CC gives lambda =
// r - 1; inside, the constraint is slack at 1 - |c|^2. The same constraint
// twice (the model 3B child's and adult's phenotypic variance with Y = Z =
// 1): one of the two is active, with the whole multiplier.
TEST(FinalPoint, EachConstraintHasItsValueItsActivityAndItsMultiplier) {
  struct Case {
    double a, b;
    std::size_t copies;
    std::vector<double> x;
  };
  for (const Case& c : {Case{3.0, 4.0, 1, {0.6, 0.8}}, Case{0.3, 0.4, 1, {0.3, 0.4}},
                        Case{3.0, 4.0, 2, {0.6, 0.8}}}) {
    const GradientModel one = circle(c.a, c.b);
    const GradientModel m = [&](double& fx, std::span<const double> x, std::span<double> gx,
                                std::span<double> cc, std::span<double> cjac) {
      double value[1], row[2];
      one(fx, x, gx, value, row);
      // cjac is NC x NALL, column-major.
      for (std::size_t k = 0; k < c.copies; ++k) {
        cc[k] = value[0];
        for (std::size_t j = 0; j < 2; ++j) cjac[j * c.copies + k] = row[j];
      }
    };
    Problem p = unbounded(c.x);
    p.constraints = true;
    p.nc = c.copies;
    p.ics.assign(c.copies, 1);
    const Verdict v = p.analyse(m).verdict;
    EXPECT_TRUE(v.converged);
    ASSERT_EQ(v.constraints.size(), c.copies);
    const double r = std::hypot(c.a, c.b);
    const bool outside = r > 1.0;
    int active = 0;
    for (std::size_t k = 0; k < c.copies; ++k) {
      const ConstraintStatus& s = v.constraints[k];
      EXPECT_EQ(s.constraint, k);
      EXPECT_FALSE(s.equality);
      EXPECT_NEAR(s.value, outside ? 0.0 : 1.0 - r * r, 1e-12);
      active += s.active;
      if (s.active) {
        EXPECT_NEAR(s.multiplier, r - 1.0, 1e-6);
        EXPECT_TRUE(s.binding);
      } else {
        EXPECT_EQ(s.multiplier, 0.0);
        EXPECT_FALSE(s.binding);
      }
    }
    EXPECT_EQ(active, outside ? 1 : 0) << c.a << " " << c.copies;
  }
  // Not in force (INLC = 0): no statuses.
  Problem off = unbounded({0.6, 0.8});
  off.nc = 1;
  off.ics = {1};
  EXPECT_TRUE(off.analyse(circle(3.0, 4.0)).verdict.constraints.empty());
}

TEST(FinalPoint, AParameterDeterminedByActiveConstraintsIsNotEstimable) {
  // FX = (x - 2)^2 + (y - 1)^2 under the equality CC = 1 - x = 0.
  const GradientModel m = [](double& fx, std::span<const double> x, std::span<double> gx,
                             std::span<double> cc, std::span<double> cjac) {
    fx = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 1.0) * (x[1] - 1.0);
    gx[0] = 2.0 * (x[0] - 2.0);
    gx[1] = 2.0 * (x[1] - 1.0);
    cc[0] = 1.0 - x[0];
    cjac[0] = -1.0;
    cjac[1] = 0.0;
  };
  Problem p = unbounded({1.0, 1.0});
  p.constraints = true;
  p.nc = 1;
  p.ics = {0};
  const FinalPointAnalysis f = p.analyse(m);
  EXPECT_TRUE(f.verdict.converged);
  EXPECT_FALSE(f.covariance.estimable[0]);
  EXPECT_TRUE(f.covariance.estimable[1]);
  EXPECT_NEAR(f.covariance.cov[3], 0.5, 1e-9);
}

TEST(FinalPoint, EquatedParametersMoveTogether) {
  // x1 = x0: FX(x0, x0, x2) with kBowl; the free Hessian is
  // [[A00 + 2 A01 + A11, A02 + A12], [., A22]].
  Problem p = unbounded({0.0, 0.0, 0.0});
  p.itp = {1, -1, 1};
  const double h00 = 4.0 + 2.0 + 3.0, h01 = 0.5 + 0.2, h11 = 2.0;
  // Its minimum: g = 0 with g0 = (A c)_0 + (A c)_1 terms; solve from the
  // right-hand side b = [A c]_0 + [A c]_1, [A c]_2.
  const double ac0 = 4.0 * 1.0 + 1.0 * -2.0 + 0.5 * 0.5, ac1 = 1.0 * 1.0 + 3.0 * -2.0 + 0.2 * 0.5,
               ac2 = 0.5 * 1.0 + 0.2 * -2.0 + 2.0 * 0.5;
  const double b0 = ac0 + ac1, b1 = ac2, det = h00 * h11 - h01 * h01;
  const double x0 = (h11 * b0 - h01 * b1) / det, x2 = (-h01 * b0 + h00 * b1) / det;
  p.xall = {x0, x0, x2};
  const FinalPointAnalysis f = p.analyse(kBowl.model());
  EXPECT_TRUE(f.verdict.converged);
  EXPECT_LT(f.verdict.max_gradient, 1e-9);
  ASSERT_EQ(f.covariance.cov.size(), 4u);
  EXPECT_NEAR(f.covariance.cov[0], h11 / det, 1e-9);
  EXPECT_NEAR(f.covariance.cov[1], -h01 / det, 1e-9);
  EXPECT_NEAR(f.covariance.cov[3], h00 / det, 1e-9);
}

TEST(FinalPoint, AParameterTheModelDoesNotUseIsNamedAndLeftOut) {
  // FX = (x0 - 1)^2 + 3 (x2 + 1)^2; x1 does not enter.
  const GradientModel m = [](double& fx, std::span<const double> x, std::span<double> gx,
                             std::span<double>, std::span<double>) {
    fx = 1000.0 + (x[0] - 1.0) * (x[0] - 1.0) + 3.0 * (x[2] + 1.0) * (x[2] + 1.0);
    gx[0] = 2.0 * (x[0] - 1.0);
    gx[1] = 0.0;
    gx[2] = 6.0 * (x[2] + 1.0);
  };
  const FinalPointAnalysis f = unbounded({1.0, 0.3, -1.0}).analyse(m);
  ASSERT_EQ(f.verdict.unidentified.size(), 1u);
  EXPECT_EQ(f.verdict.unidentified[0], 1u);
  EXPECT_TRUE(f.verdict.converged);
  EXPECT_FALSE(f.covariance.estimable[1]);
  EXPECT_NEAR(f.covariance.cov[0], 0.5, 1e-9);
  EXPECT_NEAR(f.covariance.cov[8], 1.0 / 6.0, 1e-9);
}

// FX = 500 (x0 x1 - 0.6)^2 + (x2 - 1)^2 + 1000: only the product x0 x1 is
// identified. At the optimum (0.5, 1.2, 1) the ridge x0 x1 = 0.6 is named,
// x0 and x1 get no standard errors, x2 keeps its own.
GradientModel product_ridge(double noise) {
  return [noise](double& fx, std::span<const double> x, std::span<double> gx, std::span<double>,
                 std::span<double>) {
    const double p = x[0] * x[1] - 0.6;
    fx = 1000.0 + 500.0 * p * p + (x[2] - 1.0) * (x[2] - 1.0);
    gx[0] = 1000.0 * p * x[1];
    gx[1] = 1000.0 * p * x[0];
    // Rounding noise of a sum over many families: a few units in the last
    // place of a gradient of this size.
    gx[2] = 2.0 * (x[2] - 1.0) + noise * std::sin(1e7 * x[0] + 3e6 * x[1]);
  };
}

TEST(FinalPoint, OnlyACombinationIdentifiedIsNamedAndHasNoStandardErrors) {
  for (const double noise : {0.0, 1e-12}) {
    SCOPED_TRACE(noise);
    const FinalPointAnalysis f = unbounded({0.5, 1.2, 1.0}).analyse(product_ridge(noise));
    EXPECT_TRUE(f.verdict.converged);
    EXPECT_TRUE(f.verdict.positive_definite);
    EXPECT_FALSE(f.verdict.saddle);
    EXPECT_EQ(f.verdict.unidentified, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(f.verdict.combinations, (std::vector<std::vector<std::size_t>>{{0, 1}}));
    EXPECT_LE(f.verdict.predicted_decrease, 1e-9);
    ASSERT_TRUE(f.covariance.obtained);
    EXPECT_FALSE(f.covariance.estimable[0]);
    EXPECT_FALSE(f.covariance.estimable[1]);
    EXPECT_TRUE(f.covariance.estimable[2]);
    EXPECT_NEAR(f.covariance.cov[8], 0.5, 1e-6);
  }
  // Off the ridge the gradient along it is no noise: not converged.
  const FinalPointAnalysis off = unbounded({0.5, 1.25, 1.0}).analyse(product_ridge(0.0));
  EXPECT_FALSE(off.verdict.converged);
  EXPECT_GT(off.verdict.predicted_decrease, 0.01);
}

TEST(FinalPoint, ASaddleOrANonPositiveDefiniteFamilyIsNotConverged) {
  const Quadratic saddle{{2.0, 0.0, 0.0, -1.0}, {0.0, 0.0}};
  FinalPointAnalysis f = unbounded({0.0, 0.0}).analyse(saddle.model());
  EXPECT_FALSE(f.verdict.positive_definite);
  EXPECT_FALSE(f.covariance.obtained);
  EXPECT_FALSE(f.verdict.converged);

  // FX = x^2 - y^2 + y^4 at the saddle (0, 0): the minima at y = +-1/sqrt(2)
  // lie 1/4 lower. Steps along y of 1e-3 * 2^k find FX(0.512) = -0.1934.
  const GradientModel quartic = [](double& fx, std::span<const double> x, std::span<double> gx,
                                   std::span<double>, std::span<double>) {
    fx = x[0] * x[0] - x[1] * x[1] + std::pow(x[1], 4);
    gx[0] = 2.0 * x[0];
    gx[1] = -2.0 * x[1] + 4.0 * std::pow(x[1], 3);
  };
  f = unbounded({0.0, 0.0}).analyse(quartic);
  EXPECT_FALSE(f.verdict.converged);
  EXPECT_TRUE(f.verdict.saddle);
  EXPECT_NEAR(f.verdict.predicted_decrease, 2.0 * (0.512 * 0.512 - std::pow(0.512, 4)), 1e-9);
  EXPECT_EQ(f.evaluations, 5 + 2 * 12);
  // A bound short of the minimum keeps the steps inside it.
  Problem bounded = unbounded({0.0, 0.0});
  bounded.upper[1] = 0.3;
  bounded.lower[1] = -0.3;
  f = bounded.analyse(quartic);
  EXPECT_NEAR(f.verdict.predicted_decrease, 2.0 * (0.256 * 0.256 - std::pow(0.256, 4)), 1e-9);

  const Quadratic bowl{{2.0, 0.0, 0.0, 1.0}, {0.0, 0.0}};
  f = unbounded({0.0, 0.0}).analyse(bowl.model(), 3);
  EXPECT_EQ(f.verdict.non_positive_definite, 3);
  EXPECT_FALSE(f.verdict.converged);
}

}  // namespace
}  // namespace loomkin::fit
