// The default bounds of the means and variances against data of every
// scale: kept where they contain the data, widened from the summary where
// they do not, in the layouts of both models.
#include "models/data_bounds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "input/parameter_tables.h"

namespace loomkin::models {
namespace {

const std::array<double, 36> kNoCorrelations{};

// Every variable with the same summary mean and variance.
SummaryStatistics summary(double mean, double variance) {
  SummaryStatistics s{.r = kNoCorrelations};
  s.mean.fill(mean);
  s.variance.fill(variance);
  s.observations.fill(50);
  return s;
}

std::vector<double> table_bounds(const input::ModelParameters& p) {
  return {p.bounds.begin(), p.bounds.end()};
}

TEST(DataBounds, TheDefaultBoundsHoldWhereTheyContainTheData) {
  struct Case {
    double mean, variance;
  };
  // 10 standard deviations inside +-1000; a variance up to 10 (1000 / 100).
  const Case cases[] = {{0.0, 1.0}, {10.0, 3.7}, {-990.0, 1.0}, {100.0, 10.0}, {0.01, 1e-8}};
  for (const Case& c : cases) {
    std::vector<double> bounds = table_bounds(input::model3a_parameters());
    EXPECT_TRUE(widen_to_data(summary(c.mean, c.variance), 0, bounds).empty()) << c.mean;
    EXPECT_EQ(bounds, table_bounds(input::model3a_parameters()));
  }
}

TEST(DataBounds, AMeanOrVarianceOutsideTheDefaultsWidensItsOwnBounds) {
  const input::ModelParameters& p3a = input::model3a_parameters();
  struct Case {
    double mean, variance;
    double mean_lower, mean_upper;  // NaN: kept
    double variance_upper;          // NaN: kept
  };
  const double kept = std::nan("");
  const Case cases[] = {
      {300.0, 2980.0, kept, kept, 2.98e6},                      // the phenotype x 30
      {1510.0, 4.0, -1000.0, 1510.0 + 2000.0, kept},  // grams: data + 1500, never narrower
      {-995.0, 1.0, -1995.0, 1000.0, kept},                     // only the side it nears
      {0.0, 10.5, kept, kept, 10500.0},                         // just above 1000 / 100
      {2e4, 1e6, 2e4 - 1e6, 2e4 + 1e6, 1e9}};                  // both
  for (const Case& c : cases) {
    std::vector<double> bounds = table_bounds(p3a);
    const std::vector<WidenedBound> w = widen_to_data(summary(c.mean, c.variance), 0, bounds);
    const bool mean = !std::isnan(c.mean_lower), variance = !std::isnan(c.variance_upper);
    ASSERT_EQ(w.size(), 6u * (mean + variance)) << c.mean;
    for (std::size_t v = 0; v < 6; ++v) {
      EXPECT_DOUBLE_EQ(bounds[v], mean ? c.mean_lower : -1000.0);
      EXPECT_DOUBLE_EQ(bounds[30 + v], mean ? c.mean_upper : 1000.0);
      EXPECT_EQ(bounds[6 + v], 0.0);  // a variance stays above 0
      EXPECT_DOUBLE_EQ(bounds[36 + v], variance ? c.variance_upper : 1000.0);
    }
    // The means first, then the variances, each with its new bounds.
    for (std::size_t k = 0; k < w.size(); ++k) {
      const std::size_t i = w[k].parameter;
      EXPECT_EQ(i, (mean ? k : k + 6));
      EXPECT_EQ(w[k].lower, bounds[i]);
      EXPECT_EQ(w[k].upper, bounds[30 + i]);
    }
    // The correlations keep theirs.
    for (std::size_t i = 12; i < 30; ++i) EXPECT_EQ(bounds[30 + i], 1.0);
  }
}

TEST(DataBounds, ModelThreeBWidensItsLastTwelveAndAVariableWithoutValuesKeepsItsBounds) {
  const input::ModelParameters& p3b = input::model3b_parameters();
  SummaryStatistics s = summary(5000.0, 2500.0);
  s.observations[1] = 0;  // IF
  std::vector<double> bounds = table_bounds(p3b);
  const std::vector<WidenedBound> w = widen_to_data(s, 14, bounds);
  ASSERT_EQ(w.size(), 10u);
  EXPECT_EQ(w.front().parameter, 14u);
  EXPECT_EQ(w.back().parameter, 25u);
  EXPECT_DOUBLE_EQ(bounds[14], 5000.0 - 50000.0);
  EXPECT_EQ(bounds[15], -1000.0);           // UIF
  EXPECT_EQ(bounds[26 + 21], 1000.0);       // VIF
  EXPECT_DOUBLE_EQ(bounds[26 + 20], 2.5e6);  // VPF
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(bounds[i], p3b.bounds[i]);  // the paths
}

}  // namespace
}  // namespace loomkin::models
