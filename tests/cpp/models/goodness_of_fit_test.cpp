/*
 * Checks the sum over a symmetric matrix stored by its upper triangle, and the chi-square lines
 * that write_fit_line prints for each family. The line test writes through a numbered unit, closes
 * it and reads the file back to compare the text.
 */
#include "models/goodness_of_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/stop.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::models {
namespace {

TEST(GoodnessOfFit, ElementSumCountsTheUpperTriangleTwice) {
  // Upper triangle of [[2, 1, -3], [1, 4, 0.5], [-3, 0.5, 6]]; the lower
  // triangle holds garbage that must not be read.
  std::array<double, 9> s{2, 99, 99, 1, 4, 99, -3, 0.5, 6};
  // Storage is by columns, so the 99s sit below the diagonal. The sum is 12 + 2 * (-1.5) = 9.
  EXPECT_EQ(element_sum({s.data(), 3}, 3), 2 + 4 + 6 + 2 * (1 - 3 + 0.5));
}

TEST(GoodnessOfFit, WritesTheHeadingForTheFirstFamilyThenOneLineEach) {
  const auto path = test::scratch_dir() / "gof.plx";
  constexpr int kUnit = 42;
  io::open(kUnit, path.string(), io::OpenStatus::unknown);
  const std::array<double, 3> d{1.0, 0.5, -0.5};
  // The last column is the squared sum of d over the last argument: 1 / 4 = 0.25 here and 1 / 0.5
  // = 2 below.
  write_fit_line(kUnit, 1, 3, 2.5, d, 4.0);
  write_fit_line(kUnit, 2, 3, 12.345, d, 0.5);
  io::close(kUnit);
  const auto lines = test::read_lines(path);
  ASSERT_GE(lines.size(), 5u);
  const std::size_t n = lines.size();
  // Lines are taken from the end, so anything written ahead of the heading does not matter.
  EXPECT_EQ(lines[n - 5], " GOODNESS OF FIT CHI SQUARES");
  EXPECT_EQ(lines[n - 4], "");
  EXPECT_EQ(lines[n - 3], "           UNIT #          OVERALL (DF)          LEVEL (DF=1)");
  EXPECT_EQ(lines[n - 2], "                1             2.50 ( 3)             0.25");
  EXPECT_EQ(lines[n - 1], "                2            12.35 ( 3)             2.00");
}

TEST(GoodnessOfFit, StopsWhenTheCovarianceElementsSumToZero) {
  const std::array<double, 2> d{1.0, 1.0};
  try {
    // The last argument is the divisor of the squared sum, hence the stop at zero.
    write_fit_line(io::kStdout, 2, 2, 1.0, d, 0.0);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "GOF: SIGMA TERM ZERO");
  }
}

}  // namespace
}  // namespace loomkin::models
