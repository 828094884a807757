// The bound search of the profile-likelihood intervals on profiles of known
// shape: a quadratic one gives the Wald interval, a skewed one its own exact
// roots, and each way a bound can be missing gives its status.
#include "fit/profile_interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace loomkin::fit {
namespace {

constexpr double kQ = 3.841458820694124;
const double kZ = std::sqrt(kQ);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

HeldRefit profile(std::function<double(double)> m2ll, bool converged = true) {
  return [=](double t, bool judged) {
    HeldValue h;
    h.minus_2_ln_l = m2ll(t);
    if (judged && !converged) {
      h.converged = false;
      h.reason = "THE REFIT DID NOT CONVERGE";
    }
    return h;
  };
}

TEST(ProfileInterval, AQuadraticProfileGivesTheWaldIntervalWhateverTheFirstStep) {
  for (double scale : {0.5, 0.05, 5.0, 0.0}) {
    SCOPED_TRACE(scale);
    const ProfileProblem p{1.0, 100.0, scale, -1000.0, 1000.0, 0.95};
    const ProfileInterval i =
        profile_interval(p, profile([](double t) { return 100.0 + std::pow((t - 1.0) / 0.5, 2); }));
    ASSERT_EQ(i.lower.status, BoundStatus::ok);
    ASSERT_EQ(i.upper.status, BoundStatus::ok);
    // |rise - q| <= 1e-4 is |t - bound| <= 1e-4 / (2 sqrt(q)/0.5) about.
    EXPECT_NEAR(*i.lower.value, 1.0 - 0.5 * kZ, 2e-5);
    EXPECT_NEAR(*i.upper.value, 1.0 + 0.5 * kZ, 2e-5);
    EXPECT_LT(i.upper.refits, 25);
  }
}

TEST(ProfileInterval, ASkewedProfileGivesItsOwnRoots) {
  // -2 ln L = 2 n (v/s - 1 - ln(v/s)) of a variance: roots solved here by
  // bisection, independently of the search.
  const double n = 50.0, s = 2.0;
  auto m2ll = [=](double v) { return 10.0 + 2.0 * n * (v / s - 1.0 - std::log(v / s)); };
  auto root = [&](double a, double b) {
    for (int k = 0; k < 200; ++k) {
      const double m = 0.5 * (a + b);
      ((m2ll(m) - 10.0 - kQ) * (m2ll(a) - 10.0 - kQ) > 0 ? a : b) = m;
    }
    return 0.5 * (a + b);
  };
  const ProfileProblem p{s, 10.0, s / std::sqrt(n), 0.0, 1000.0, 0.95};
  const ProfileInterval i = profile_interval(p, profile(m2ll));
  EXPECT_NEAR(*i.lower.value, root(0.5, s), 1e-5);
  EXPECT_NEAR(*i.upper.value, root(s, 10.0), 1e-5);
  EXPECT_NEAR(i.upper.minus_2_ln_l, 10.0 + kQ, kProfileTolerance);
}

TEST(ProfileInterval, EachMissingBoundSaysWhy) {
  auto quadratic = [](double t) { return 100.0 + std::pow((t - 1.0) / 0.5, 2); };
  struct Case {
    const char* name;
    ProfileProblem problem;
    HeldRefit refit;
    BoundStatus lower, upper;
  };
  const Case cases[] = {
      // The parameter's bound inside the interval: one-sided, the bound itself.
      {"bound",
       {1.0, 100.0, 0.5, 0.5, 1000.0, 0.95},
       profile(quadratic),
       BoundStatus::at_bound,
       BoundStatus::ok},
      // The estimate on its bound.
      {"estimate at bound",
       {1.0, 100.0, 0.5, 1.0, 1000.0, 0.95},
       profile(quadratic),
       BoundStatus::at_bound,
       BoundStatus::ok},
      // No value beyond 1.5, before the rise reaches the quantile (at 1.98).
      {"no value",
       {1.0, 100.0, 0.5, -1000.0, 1000.0, 0.95},
       profile([&](double t) { return t > 1.5 ? kNaN : quadratic(t); }),
       BoundStatus::ok,
       BoundStatus::no_value},
      // The refits converge nowhere they are judged.
      {"not converged",
       {1.0, 100.0, 0.5, -1000.0, 1000.0, 0.95},
       profile(quadratic, false),
       BoundStatus::not_converged,
       BoundStatus::not_converged},
      // A lower optimum below the estimate.
      {"below optimum",
       {1.0, 100.0, 0.5, -1000.0, 1000.0, 0.95},
       profile([&](double t) { return t < 0.5 ? quadratic(t) - 10.0 : quadratic(t); }),
       BoundStatus::below_optimum,
       BoundStatus::ok},
      // A flat profile never rises.
      {"flat",
       {1.0, 100.0, 0.5, -1e300, 1e300, 0.95},
       profile([](double) { return 100.0; }),
       BoundStatus::not_found,
       BoundStatus::not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileInterval i = profile_interval(c.problem, c.refit);
    EXPECT_EQ(i.lower.status, c.lower);
    EXPECT_EQ(i.upper.status, c.upper);
    for (const ProfileBound* b : {&i.lower, &i.upper}) {
      const bool has_bound = b->status == BoundStatus::ok || b->status == BoundStatus::at_bound;
      EXPECT_EQ(b->value.has_value(), has_bound);
      EXPECT_EQ(b->reason.empty(), has_bound);
    }
  }
  const ProfileInterval bound = profile_interval(cases[0].problem, cases[0].refit);
  EXPECT_EQ(*bound.lower.value, 0.5);
}

}  // namespace
}  // namespace loomkin::fit
