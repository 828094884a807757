// Likelihood-ratio entries between the nested pairs of converged analyses of
// a run, and the reasons for the pairs without one.
#include "driver/run_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace loomkin::driver {
namespace {

// The parameters A B C D as the cards set them, one word each: "free",
// a number (fixed at it) or "=X" (equal to parameter X).
AnalysisRecord fitted(int number,
                      double minus_2_ln_l,
                      std::vector<std::string> cards,
                      bool converged = true,
                      int inlc = 0) {
  // Builds a record by hand, without running a fit, so that each test states only the likelihood,
  // the cards and the flags it is about. There are names for four cards at most, and cards[i] sets
  // the i-th of them.
  AnalysisRecord a;
  a.number = number;
  a.options = input::AnalysisOptions{};
  a.options->inlc = inlc;
  a.fit = FitRecord{};
  a.fit->minus_2_ln_l = minus_2_ln_l;
  a.fit->converged = converged;
  const char* names[] = {"A", "B", "C", "D"};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    ParameterRecord& p = a.parameters.emplace_back();
    p.name = names[i];
    if (cards[i] == "free") {
      p.status = ParameterStatus::estimated;
      // Only a "free" card counts as a free parameter. The cards free, =A, free, 0 give 2, and the
      // degrees of freedom expected below are differences of these counts.
      ++a.fit->free_parameters;
    } else if (cards[i][0] == '=') {
      // An equated parameter keeps just the name it is tied to. Its start is left at the default,
      // so a test that follows the tie has to look at the other parameter.
      p.status = ParameterStatus::equated;
      p.equal_to = cards[i].substr(1);
    } else {
      p.status = ParameterStatus::fixed;
      p.start = std::stod(cards[i]);
    }
    // For a fixed parameter the estimate is thus the value on its card.
    p.estimate = p.start;
  }
  return a;
}

// The free counts are 4, 2 and 1, so the pairs differ by 2, 3 and 1 parameters. The entries come
// in order of the earlier analysis within each later one.
TEST(LikelihoodRatios, PairEveryNestedAnalysisWithEveryMoreGeneralOne) {
  const std::vector<AnalysisRecord> analyses{
      fitted(1, -120.25, {"free", "free", "free", "free"}),
      fitted(2, -115.75, {"free", "=A", "free", "0"}),  // nested in 1
      fitted(3, -110.25, {"free", "=A", "=A", "0"}),    // nested in 2 and 1
  };
  const LikelihoodRatioTable t = likelihood_ratios(analyses);
  EXPECT_TRUE(t.omitted.empty());
  ASSERT_EQ(t.entries.size(), 3u);
  // (1, 2), (1, 3), (2, 3).
  const int pairs[3][2] = {{2, 1}, {3, 1}, {3, 2}};
  // The later value minus the earlier one, for example -115.75 - (-120.25) = 4.5. The inputs are
  // multiples of a quarter, which doubles hold exactly, so EXPECT_EQ needs no tolerance.
  const double statistics[] = {4.5, 10.0, 5.5};
  const int df[] = {2, 3, 1};
  for (std::size_t k = 0; k < 3; ++k) {
    const LikelihoodRatio& e = t.entries[k];
    EXPECT_EQ(e.analysis, pairs[k][0]);
    EXPECT_EQ(e.previous, pairs[k][1]);
    EXPECT_EQ(e.restricted, e.analysis);
    EXPECT_EQ(e.statistic, statistics[k]);
    EXPECT_EQ(e.delta_minus_2_ln_l, statistics[k]);
    EXPECT_EQ(e.df, df[k]);
    // The signed change runs from the earlier to the later analysis, here 2 - 4 = -2 for the first
    // pair, while df is its size.
    EXPECT_EQ(e.delta_free_parameters, -df[k]);
  }
  EXPECT_NEAR(*t.entries[0].p_value, std::exp(-4.5 / 2), 1e-15);  // chi-square(2) tail
  EXPECT_NEAR(*t.entries[2].p_value, std::erfc(std::sqrt(5.5 / 2)), 1e-15);
  // chi-square(3) tail: erfc(sqrt(x/2)) + sqrt(2x/pi) e^(-x/2).
  EXPECT_NEAR(*t.entries[1].p_value,
              std::erfc(std::sqrt(5.0)) + std::sqrt(20.0 / M_PI) * std::exp(-5.0), 1e-15);
}

// B = C = 0.5 satisfies C = B, so analysis 1 is the restricted one although it comes first. The
// raw change is 27 - 30 = -3 with 3 - 2 = 1 more free parameter; the statistic turns the sign
// round to 3.
TEST(LikelihoodRatios, TestAGeneralAnalysisAgainstTheRestrictedOneBeforeIt) {
  const std::vector<AnalysisRecord> analyses{fitted(1, 30.0, {"free", "0.5", "0.5", "free"}),
                                             fitted(2, 27.0, {"free", "free", "=B", "free"})};
  const LikelihoodRatioTable t = likelihood_ratios(analyses);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].delta_minus_2_ln_l, -3.0);
  EXPECT_EQ(t.entries[0].delta_free_parameters, 1);
  EXPECT_EQ(t.entries[0].restricted, 1);
  EXPECT_EQ(t.entries[0].statistic, 3.0);
  EXPECT_EQ(t.entries[0].df, 1);
}

TEST(LikelihoodRatios, LeaveOutPairsThatAreNotNestedAndSayWhy) {
  struct Case {
    const char* what;
    std::vector<std::string> first, second;
    // Only the second analysis takes this option; the first keeps 0. In the last case the cards
    // alone would nest with one degree of freedom, so the option is what separates the pair.
    int inlc_second;
  };
  const Case cases[] = {
      {"each fixes what the other frees",
       {"free", "0", "free", "free"},
       {"0", "free", "free", "free"},
       0},
      {"the same parameter fixed at two values",
       {"free", "0", "free", "free"},
       {"free", "0.25", "free", "free"},
       0},
      {"an equality the other does not hold",
       {"free", "=A", "free", "free"},
       {"free", "free", "=A", "free"},
       0},
      {"another constraint option",
       {"free", "free", "free", "free"},
       {"free", "0", "free", "free"},
       1},
  };
  for (const Case& c : cases) {
    const std::vector<AnalysisRecord> analyses{fitted(1, 10.0, c.first),
                                               fitted(2, 12.0, c.second, true, c.inlc_second)};
    const LikelihoodRatioTable t = likelihood_ratios(analyses);
    EXPECT_TRUE(t.entries.empty()) << c.what;
    // The checks below index omitted[0], so a wrong size has to end the test here.
    ASSERT_EQ(t.omitted.size(), 1u) << c.what;
    EXPECT_EQ(t.omitted[0].analysis, 2);
    EXPECT_EQ(t.omitted[0].previous, 1);
    EXPECT_EQ(t.omitted[0].reason, MissingRatio::not_nested) << c.what;
  }
}

// Nesting has to follow the tie to its value: C = B and B = 0 together give the C = 0 of the
// general analysis. The free counts are 3 and 2.
TEST(LikelihoodRatios, AFixedValueHeldThroughAnEqualityStillNests) {
  // The general analysis fixes C at 0; the restricted one ties C to B,
  // which it fixes at 0.
  const std::vector<AnalysisRecord> analyses{fitted(1, 10.0, {"free", "free", "0", "free"}),
                                             fitted(2, 12.0, {"free", "0", "=B", "free"})};
  const LikelihoodRatioTable t = likelihood_ratios(analyses);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].restricted, 2);
  EXPECT_EQ(t.entries[0].df, 1);
}

TEST(LikelihoodRatios, GiveNoPValueBetweenTwoFitsOfTheSameModel) {
  const std::vector<AnalysisRecord> analyses{fitted(1, 50.0, {"free", "=A", "0", "free"}),
                                             fitted(2, 48.0, {"free", "=A", "0", "free"})};
  const LikelihoodRatioTable t = likelihood_ratios(analyses);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].df, 0);
  // With equal models neither side is the restricted one, which the entry marks with 0, a number
  // no analysis here has. The pair still gets an entry with its change, 48 - 50 = -2.
  EXPECT_EQ(t.entries[0].restricted, 0);
  EXPECT_EQ(t.entries[0].delta_minus_2_ln_l, -2.0);
  EXPECT_FALSE(t.entries[0].p_value);
}

TEST(LikelihoodRatios, LeaveOutPairsWithAFitThatHasNotConvergedOrAnAnalysisNotFitted) {
  // Without options and fit this record stands for an analysis that was never fitted.
  AnalysisRecord stopped;
  stopped.number = 3;
  const std::vector<AnalysisRecord> analyses{fitted(1, 10.0, {"free", "free", "free", "free"}),
                                             fitted(2, 4.0, {"free", "0", "free", "free"}, false),
                                             stopped, fitted(4, 12.0, {"free", "0", "0", "free"})};
  const LikelihoodRatioTable t = likelihood_ratios(analyses);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].analysis, 4);
  EXPECT_EQ(t.entries[0].previous, 1);
  ASSERT_EQ(t.omitted.size(), 5u);
  // The pairs run by later analysis, then by earlier one, with (4, 1) missing because it has an
  // entry. For (3, 2) both reasons hold, and not_fitted wins over not_converged.
  const MissingRatio reasons[] = {MissingRatio::not_converged, MissingRatio::not_fitted,
                                  MissingRatio::not_fitted, MissingRatio::not_converged,
                                  MissingRatio::not_fitted};
  const int pairs[5][2] = {{2, 1}, {3, 1}, {3, 2}, {4, 2}, {4, 3}};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(t.omitted[k].reason, reasons[k]) << k;
    EXPECT_EQ(t.omitted[k].analysis, pairs[k][0]);
    EXPECT_EQ(t.omitted[k].previous, pairs[k][1]);
  }
  // A run without analyses gives an empty table.
  EXPECT_TRUE(likelihood_ratios({}).entries.empty());
}

}  // namespace
}  // namespace loomkin::driver
