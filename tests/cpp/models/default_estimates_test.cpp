/*
 * Checks how default_estimates turns the families in the shared area famdat_ into default
 * parameter values and a printed summary. The fixture stores four known families, opens a scratch
 * file for the summary and presets the output, and a test may replace the families before the
 * call. Most expected values come from running merlin on the same famdat_, so those tests show
 * which statistic lands in which entry, while hand-computed numbers and the golden summary pin the
 * statistics themselves. The areas are global, so family_statistics must run while famdat_ still
 * holds the evaluated families.
 */
#include "models/default_estimates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/stop.h"
#include "input/family_assembly.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/family_statistics.h"
#include "support/test_support.h"

namespace loomkin::models {
namespace {

constexpr int kTerse = 43;
constexpr int kProlix = 44;
constexpr int kNv = 6;

// Four families: both parents with index values in all, children 2, 1, 3, 0.
void fill_families() {
  const std::vector<std::array<std::vector<float>, kNv>> families = {
      {{{10}, {1.5f}, {12}, {2}, {11, 13}, {1, 2.5f}}},
      {{{14}, {2.5f}, {11}, {1}, {15}, {3}}},
      {{{9}, {1}, {13}, {2.5f}, {8, 10, 9.5f}, {0.5f, 1, 1.5f}}},
      {{{12}, {2}, {10}, {1.5f}, {}, {}}},
  };
  const input::FamilyAreaWriter area;
  area.family_count() = 0;
  std::size_t next = 0;
  for (const auto& family : families) {
    for (int v = 0; v < kNv; ++v) {
      // Counts stand in rows of six per family, while values are packed without gaps in the same
      // variable order. The four families take 8, 6, 10 and 4 places, so a wrong count would shift
      // every later family.
      area.counts()[6 * area.family_count() + v] = static_cast<std::int32_t>(family[v].size());
      for (float x : family[v]) area.values()[next++] = x;
    }
    ++area.family_count();
  }
}

struct Expected {
  std::array<double, kNv> mean, variance;
  std::array<std::int32_t, kNv> nobs, maxf;
  std::array<double, kNv * kNv> r;
  std::array<std::int32_t, kNv * kNv> n;
};

Expected family_statistics() {
  Expected e{};
  // The views cover just the rows of counts in use, so the family count must be set before this
  // runs.
  FamilyValues data{kNv, famdat_.nfam, {&famdat_.nfv[0][0], 6u * famdat_.nfam}, kNv, famdat_.x};
  merlin(data, {e.mean, e.variance, e.nobs, e.maxf, e.r, e.n, kNv});
  return e;
}

class DefaultEstimates : public ::testing::Test {
 protected:
  void SetUp() override {
    terse_ = test::scratch_dir() / "terse.txt";
    io::open(kTerse, terse_.string(), io::OpenStatus::unknown);
    fill_families();
    // Both fields start at values the call has to replace: the tests expect on to become 0 and
    // unit to become kProlix.
    gof_ = {1, 99};
    // No expected default equals -5, so an entry still holding it was not written.
    pdef_.fill(-5);
  }
  void TearDown() override { io::close(kTerse); }
  // Flushes first, because the unit is still open and recent lines might not have reached the
  // file.
  std::vector<std::string> terse_lines() {
    io::flush(kTerse);
    return test::read_lines(terse_);
  }

  std::filesystem::path terse_;
  std::array<double, 30> pdef_;
};

TEST_F(DefaultEstimates, Model3AFillsMeansVariancesAndCorrelations) {
  default_estimates(PathModel::model_3a, 30, pdef_, kTerse, kProlix);
  Expected e = family_statistics();
  // The matrix is stored by columns: row i, column j is at 6 * j + i, so R(0, 2) is element 12,
  // the same number as cordat_.r[2][0].
  auto R = [&](int i, int j) { return e.r[j * kNv + i]; };
  for (int v = 0; v < kNv; ++v) {
    EXPECT_EQ(pdef_[v], e.mean[v]);
    EXPECT_EQ(pdef_[6 + v], e.variance[v]);
  }
  const int upper[15][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {1, 3}, {1, 4},
                            {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}};
  // The family-mean correlations of these four families pass +-1; their
  // defaults stop at the bounds.
  auto inside = [](double r) { return std::clamp(r, -1.0, 1.0); };
  for (int k = 0; k < 15; ++k) EXPECT_EQ(pdef_[12 + k], inside(R(upper[k][0], upper[k][1]))) << k;
  EXPECT_EQ(pdef_[27], inside(R(4, 4)));
  EXPECT_EQ(pdef_[28], inside(R(5, 5)));
  // Row 5, column 4 lies below the diagonal and is a different correlation from R(4, 5), which
  // went to entry 26 as the last of the upper triangle.
  EXPECT_EQ(pdef_[29], inside(R(5, 4)));
  for (int k = 0; k < kNv * kNv; ++k) EXPECT_EQ(cordat_.r[k / kNv][k % kNv], e.r[k]);
  EXPECT_EQ(gof_.on, 0);
  EXPECT_EQ(gof_.unit, kProlix);
  // The mean of PF over the four fathers, and the parents' diagonal.
  EXPECT_DOUBLE_EQ(pdef_[0], 11.25);
  EXPECT_EQ(R(0, 0), 1.0);
}

// Two couples and two fathers alone: the paired PF-PM correlation, over the
// couples but scaled by the variances of all values, is
// 25 / sqrt(12.5 * 25) = sqrt(2). Its default is the bound 1, named in the
// report; the summary keeps the computed value.
TEST_F(DefaultEstimates, ADefaultOutsideItsBoundsIsSetToTheBound) {
  {
    const input::FamilyAreaWriter area;
    std::ranges::fill(area.values(), 0.0f);
    std::ranges::fill(area.counts(), 0);
    const float fathers[] = {0, 10, 5, 5};
    std::size_t next = 0;
    for (int f = 0; f < 4; ++f) {
      area.counts()[6 * f] = 1;
      area.values()[next++] = fathers[f];
      // Mothers exist for the first two families and equal the fathers, 0 and 10. The fathers'
      // variance is (25 + 25 + 0 + 0) / 4 = 12.5, the mothers' (25 + 25) / 2 = 25.
      if (f < 2) {
        area.counts()[6 * f + 2] = 1;
        area.values()[next++] = fathers[f];
      }
    }
    area.family_count() = 4;
  }
  default_estimates(PathModel::model_3a, 30, pdef_, kTerse, kProlix);
  EXPECT_NEAR(cordat_.r[2][0], std::sqrt(2.0), 1e-12);
  EXPECT_EQ(pdef_[13], 1.0);  // R13
  const std::vector<std::string> lines = terse_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), " DEFAULT ESTIMATES SET TO THEIR NEAREST BOUND: R13");
}

TEST_F(DefaultEstimates, Model3BFillsOnlyTheLastTwelveEntries) {
  // The span ends at entry 25, so the untouched entry 26 checked below shows that nothing was
  // written past it.
  default_estimates(PathModel::model_3b, 26, std::span(pdef_).first(26), kTerse, kProlix);
  Expected e = family_statistics();
  for (int k = 0; k < 14; ++k) EXPECT_EQ(pdef_[k], -5);
  for (int v = 0; v < kNv; ++v) {
    EXPECT_EQ(pdef_[14 + v], e.mean[v]);
    EXPECT_EQ(pdef_[20 + v], e.variance[v]);
  }
  EXPECT_EQ(pdef_[26], -5);
  EXPECT_EQ(gof_.unit, kProlix);
}

TEST_F(DefaultEstimates, WrongParameterCountStopsBeforeAnyEntryIsWritten) {
  // Model 3A takes 30 parameters and model 3B 26, so 29 is one too few and 30 is four too many.
  for (auto [model, nall] : {std::pair{PathModel::model_3a, 29}, {PathModel::model_3b, 30}}) {
    pdef_.fill(-5);
    try {
      default_estimates(model, nall, pdef_, kTerse, kProlix);
      FAIL() << "no stop";
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), "DEFALT: INTERNAL ERROR");
    }
    for (double p : pdef_) EXPECT_EQ(p, -5);
  }
  // The summary was written before the stop.
  EXPECT_GT(terse_lines().size(), 20u);
}

TEST_F(DefaultEstimates, NoFamiliesStops) {
  // Overrides the four families from SetUp; the count alone makes the area empty, whatever values
  // remain in it.
  input::FamilyAreaWriter().family_count() = 0;
  try {
    default_estimates(PathModel::model_3a, 30, pdef_, kTerse, kProlix);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "NO DATA");
  }
  EXPECT_EQ(terse_lines(), std::vector<std::string>{"          NO. OF FAMILIES    =      0"});
}

// The golden summary of the four families; its means, variances, paired
// parents' correlations (PF-IF .98978, IF-IM -1) and counts were checked by
// hand.
TEST_F(DefaultEstimates, WritesTheSummary) {
  default_estimates(PathModel::model_3a, 30, pdef_, kTerse, kProlix);
  EXPECT_EQ(terse_lines(), test::read_lines(LOOMKIN_TEST_DATA "/data/family_summary.txt"));
}

}  // namespace
}  // namespace loomkin::models
