// update: the factored B-matrix satisfies the secant condition B+ s = y
// after the first sweep, after the second sweep and for tiny steps.
#include "optim/factored_update.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace loomkin::optim {
namespace {

constexpr int kLd = 5;  // leading dimension larger than N

// B in the packed form that update works on: D on the diagonal and L strictly below it, its unit
// diagonal implied. The view b points into storage of the same object, so a Factored has to stay
// where it was built.
struct Factored {
  int n;
  std::array<double, kLd * kLd> storage{};
  MatrixView b{storage.data(), kLd};

  // B from a unit lower L (row-major below the diagonal) and D.
  Factored(int size, const std::vector<double>& l, const std::vector<double>& d) : n(size) {
    // k runs through l in the order (2,1), (3,1), (3,2), so l needs N(N-1)/2 values.
    std::size_t k = 0;
    for (int i = 1; i <= n; ++i) {
      b(i, i) = d[static_cast<std::size_t>(i - 1)];
      for (int j = 1; j < i; ++j) b(i, j) = l[k++];
      for (int j = i + 1; j <= n; ++j) b(i, j) = -77.0;  // the upper triangle is scratch
    }
  }
  // (L D L') v
  std::vector<double> times(const std::vector<double>& v) const {
    // Supplies the ones and zeros of L that are not stored, and so keeps the scratch values of the
    // upper triangle out of the product.
    const auto lower = [&](int i, int j) { return i == j ? 1.0 : (i > j ? b(i, j) : 0.0); };
    std::vector<double> u(static_cast<std::size_t>(n), 0.0), w(static_cast<std::size_t>(n), 0.0);
    // Multiplies from the right: first L'v with the indices swapped, then D, then L. No full
    // matrix B is formed.
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= n; ++k)
        u[static_cast<std::size_t>(i - 1)] += lower(k, i) * v[static_cast<std::size_t>(k - 1)];
    for (int i = 1; i <= n; ++i) u[static_cast<std::size_t>(i - 1)] *= b(i, i);
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= n; ++k)
        w[static_cast<std::size_t>(i - 1)] += lower(i, k) * u[static_cast<std::size_t>(k - 1)];
    return w;
  }
};

// l and d give the starting B, s is the step, and y is what the updated B must give when applied
// to s. expected names the branch that has to be taken.
struct UpdateCase {
  const char* name;
  int n;
  std::vector<double> l, d, s, y;
  UpdateResult expected;
};

class UpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTest, SatisfiesTheSecantCondition) {
  const UpdateCase& c = GetParam();
  Factored f(c.n, c.l, c.d);
  const double t = 0.5;  // s = T P and B P = -GOLD
  // GOLD has to be computed from the old B, before update overwrites the factors. For T = 0.5 it
  // is -2 B s, and the step reaches update only through GOLD and T.
  std::vector<double> p(c.s), gold = f.times(c.s), y(c.y);
  for (auto& v : p) v /= t;
  for (auto& v : gold) v = -v / t;
  std::array<std::vector<double>, 8> storage;
  UpdateWork work;
  // The work entries are views, so the eight vectors of length N behind them must outlive the
  // call.
  for (std::size_t i = 0; i < 8; ++i) {
    storage[i].assign(static_cast<std::size_t>(c.n), 0.0);
    work[i] = VectorView(storage[i]);
  }
  const UpdateResult result =
      update(f.b, c.n, VectorView(gold.data(), c.n), VectorView(y.data(), c.n), t, work);
  ASSERT_EQ(result, c.expected);
  // times now reads the updated factors, so this is B+ s, to be compared with the untouched y of
  // the case.
  const std::vector<double> bs = f.times(c.s);
  // The tolerance follows the largest |y|: the second sweep case with 30 allows 3e-11, the tiny
  // step only 6e-19.
  double scale = 0.0;
  for (double v : c.y) scale = std::max(scale, std::abs(v));
  for (int i = 0; i < c.n; ++i)
    EXPECT_NEAR(bs[static_cast<std::size_t>(i)], c.y[static_cast<std::size_t>(i)], 1e-12 * scale)
        << i;
  // Positive pivots mean that the updated B is still positive definite.
  for (int i = 1; i <= c.n; ++i) EXPECT_GT(f.b(i, i), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    UpdateTest,
    ::testing::Values(UpdateCase{"first_sweep",
                                 3,
                                 {0.5, -0.3, 0.2},
                                 {2.0, 1.5, 0.7},
                                 {0.3, -0.2, 0.5},
                                 {0.9, -0.1, 0.6},
                                 UpdateResult::updated},
                      UpdateCase{"second_sweep",
                                 3,
                                 {0.0, 0.0, 0.0},
                                 {1.0, 1.0, 1.0},
                                 {1.0, 0.01, 0.01},
                                 {1.0, 30.0, 30.0},
                                 UpdateResult::updated_second_sweep},
                      UpdateCase{"tiny_step",
                                 2,
                                 {0.0},
                                 {1.0, 1.0},
                                 {1e-6, 0.0},
                                 {0.5e-6, 0.6e-6},
                                 UpdateResult::updated},
                      UpdateCase{"scalar", 1, {}, {3.0}, {0.2}, {1.0}, UpdateResult::updated}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loomkin::optim
