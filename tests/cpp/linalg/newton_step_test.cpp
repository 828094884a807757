// product, restricted and newton_solve against closed forms.
#include "linalg/newton_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace loomkin::linalg {
namespace {

TEST(NewtonStep, ProductAndRestrictionOfAKnownMatrix) {
  // M = [2 1 0; 1 3 1; 0 1 4], column-major.
  const std::vector<double> m{2, 1, 0, 1, 3, 1, 0, 1, 4};
  EXPECT_EQ(product(m, std::vector<double>{1, -1, 2}), (std::vector<double>{1, 0, 7}));
  // z = (e1 + e2) / sqrt 2 and e3: z'Mz = [(2 + 1 + 1 + 3) / 2, 1 / sqrt 2; ., 4].
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<double> z{r, r, 0, 0, 0, 1};
  const std::vector<double> mz = restricted(m, z, 3);
  ASSERT_EQ(mz.size(), 4u);
  EXPECT_NEAR(mz[0], 3.5, 1e-15);
  EXPECT_NEAR(mz[1], r, 1e-15);
  EXPECT_NEAR(mz[2], r, 1e-15);
  EXPECT_NEAR(mz[3], 4.0, 1e-15);
  EXPECT_TRUE(restricted(m, {}, 3).empty());
}

struct SolveCase {
  const char* what;
  std::vector<double> h;  // column-major
  std::vector<double> r;
  bool positive_definite;
  std::vector<double> y;  // the closed-form step
};

TEST(NewtonStep, SolvesOrFloorsTheCurvature) {
  const SolveCase cases[] = {
      // [4 2; 2 3]^-1 = [3 -2; -2 4] / 8; y = -H^-1 r.
      {"positive definite", {4, 2, 2, 3}, {1, 2}, true, {1.0 / 8.0, -6.0 / 8.0}},
      {"one by one", {5}, {10}, true, {-2.0}},
      // Eigenvalues 2 and -4 on the axes: the step divides by |e|.
      {"indefinite", {2, 0, 0, -4}, {2, 8}, false, {-1.0, -2.0}},
      // A zero eigenvalue is floored at 1e-8 of the largest (here 2).
      {"singular", {2, 0, 0, 0}, {2, 1e-8}, false, {-1.0, -0.5}},
      {"pivot below 1e-12 of the diagonal", {1, 0, 0, 1e-13}, {1, 0}, false, {-1.0, 0.0}},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> y(c.r.size(), 99.0);
    EXPECT_EQ(newton_solve(c.h, c.r, y), c.positive_definite);
    for (std::size_t i = 0; i < y.size(); ++i)
      EXPECT_NEAR(y[i], c.y[i], 1e-12 * (1 + std::abs(c.y[i])));
  }
  std::vector<double> none;
  EXPECT_TRUE(newton_solve({}, {}, none));
}

}  // namespace
}  // namespace loomkin::linalg
