// Likelihood-ratio entries between consecutive analyses of a run.
#include "driver/run_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace loomkin::driver {
namespace {

AnalysisRecord fitted(int number, double minus_2_ln_l, int free_parameters) {
  AnalysisRecord a;
  a.number = number;
  a.fit = FitRecord{};
  a.fit->minus_2_ln_l = minus_2_ln_l;
  a.fit->free_parameters = free_parameters;
  return a;
}

TEST(LikelihoodRatios, TestEachRestrictedAnalysisAgainstTheGeneralOneBeforeIt) {
  const std::vector<AnalysisRecord> analyses{fitted(1, -120.25, 10), fitted(2, -115.75, 8),
                                             fitted(3, -110.25, 7)};
  const std::vector<LikelihoodRatio> entries = likelihood_ratios(analyses);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].analysis, 2);
  EXPECT_EQ(entries[0].previous, 1);
  EXPECT_EQ(entries[0].delta_minus_2_ln_l, 4.5);
  EXPECT_EQ(entries[0].delta_free_parameters, -2);
  EXPECT_EQ(entries[0].restricted, 2);
  EXPECT_EQ(entries[0].statistic, 4.5);
  EXPECT_EQ(entries[0].df, 2);
  ASSERT_TRUE(entries[0].p_value);
  EXPECT_NEAR(*entries[0].p_value, std::exp(-4.5 / 2), 1e-15);  // chi-square(2) tail
  EXPECT_EQ(entries[1].statistic, 5.5);
  EXPECT_EQ(entries[1].df, 1);
  EXPECT_NEAR(*entries[1].p_value, std::erfc(std::sqrt(5.5 / 2)), 1e-15);
}

TEST(LikelihoodRatios, TestAGeneralAnalysisAgainstTheRestrictedOneBeforeIt) {
  const std::vector<AnalysisRecord> analyses{fitted(1, 30.0, 4), fitted(2, 27.0, 7)};
  const std::vector<LikelihoodRatio> entries = likelihood_ratios(analyses);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].delta_minus_2_ln_l, -3.0);
  EXPECT_EQ(entries[0].delta_free_parameters, 3);
  EXPECT_EQ(entries[0].restricted, 1);
  EXPECT_EQ(entries[0].statistic, 3.0);
  EXPECT_EQ(entries[0].df, 3);
  // chi-square(3) tail: erfc(sqrt(x/2)) + sqrt(2x/pi) e^(-x/2).
  EXPECT_NEAR(*entries[0].p_value,
              std::erfc(std::sqrt(1.5)) + std::sqrt(6.0 / M_PI) * std::exp(-1.5), 1e-15);
}

TEST(LikelihoodRatios, GiveNoPValueBetweenAnalysesWithAsManyFreeParameters) {
  const std::vector<AnalysisRecord> analyses{fitted(1, 50.0, 4), fitted(2, 48.0, 4)};
  const std::vector<LikelihoodRatio> entries = likelihood_ratios(analyses);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].df, 0);
  EXPECT_EQ(entries[0].restricted, 0);
  EXPECT_EQ(entries[0].delta_minus_2_ln_l, -2.0);
  EXPECT_FALSE(entries[0].p_value);
}

TEST(LikelihoodRatios, SkipPairsWithAnAnalysisThatWasNotFitted) {
  AnalysisRecord stopped;
  stopped.number = 2;
  const std::vector<AnalysisRecord> analyses{fitted(1, 10.0, 3), stopped, fitted(3, 12.0, 2)};
  EXPECT_TRUE(likelihood_ratios(analyses).empty());
  EXPECT_TRUE(likelihood_ratios({}).empty());
}

}  // namespace
}  // namespace loomkin::driver
