// Orthonormal rows: dependent rows refused, least-squares coefficients and
// the complement against direct computations.
#include "linalg/orthonormal_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/dot.h"

namespace loomkin::linalg {
namespace {

TEST(OrthonormalRows, KeepIndependentRowsAndSpanTheirComplement) {
  OrthonormalRows rows(4);
  const std::vector<double> a{1.0, 2.0, 0.0, -1.0}, b{0.0, 1.0, 1.0, 1.0};
  EXPECT_TRUE(rows.add(a));
  EXPECT_TRUE(rows.add(b));
  // 2a - 3b lies in their span; a zero row has no direction.
  EXPECT_FALSE(rows.add(std::vector<double>{2.0, 1.0, -3.0, -5.0}));
  EXPECT_FALSE(rows.add(std::vector<double>(4, 0.0)));
  EXPECT_EQ(rows.rank(), 2u);

  const std::vector<double> z = rows.complement();
  ASSERT_EQ(z.size(), 8u);
  const std::span<const double> z0(z.data(), 4), z1(z.data() + 4, 4);
  for (auto col : {z0, z1}) {
    EXPECT_NEAR(dot(col, a), 0.0, 1e-14);
    EXPECT_NEAR(dot(col, b), 0.0, 1e-14);
    EXPECT_NEAR(dot(col, col), 1.0, 1e-14);
  }
  EXPECT_NEAR(dot(z0, z1), 0.0, 1e-14);

  // v = 1.5 a - 0.25 b is fitted exactly; a part orthogonal to both is
  // left over.
  std::vector<double> v(4);
  for (std::size_t i = 0; i < 4; ++i) v[i] = 1.5 * a[i] - 0.25 * b[i] + 0.7 * z0[i];
  const std::vector<double> x = rows.coefficients(v);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 1.5, 1e-14);
  EXPECT_NEAR(x[1], -0.25, 1e-14);
}

TEST(OrthonormalRows, WithoutRowsTheComplementIsEverything) {
  const std::vector<double> z = OrthonormalRows(3).complement();
  ASSERT_EQ(z.size(), 9u);
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(z[j * 3 + i], i == j ? 1.0 : 0.0);
}

}  // namespace
}  // namespace loomkin::linalg
