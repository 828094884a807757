// Automatic starts of model 3B: the least-squares fit recovers paths whose
// correlations it is given exactly, keeps what the cards set, stays within
// the bounds and constraints, and leaves everything alone without data.
#include "fit/start_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "input/parameter_tables.h"
#include "models/family_simulator.h"
#include "models/path_model_3b.h"

namespace loomkin::fit {
namespace {

constexpr std::size_t kNall = input::kModel3bParameters;
constexpr double kH = 1e-4;
enum : std::size_t { H, C, Y, Z, M, U, P, FF, FM, B, I, V, J, W };

// A summary whose correlations are exactly those of `paths`, every entry
// with sample size `n`.
struct ExactSummary {
  std::array<double, 36> r{};
  std::array<std::int32_t, 36> n{};
  ExactSummary(const models::Parameters3b& paths, std::int32_t size) {
    loomkin_parms parms{};
    models::rhinit(std::span(paths).first<models::kPathParameters>(), parms);
    models::set_correlations_3b(parms, r);
    n.fill(size);
  }
  CorrelationTargets targets() const { return correlation_targets({r, n}); }
};

// An analysis of model 3B as the cards leave it: the paths at their
// defaults, `estimated` iterated.
struct Analysis {
  std::array<double, kNall> xall{};
  std::array<std::int32_t, kNall> itp{};
  std::array<bool, kNall> card{};
  explicit Analysis(std::initializer_list<std::size_t> estimated) {
    std::ranges::copy(input::model3b_parameters().initial, xall.begin());
    for (std::size_t p : estimated) itp[p] = 1;
  }
  StartProblem problem(bool constrained = true) {
    return {xall, itp, card, input::model3b_parameters().bounds, kH, constrained};
  }
};

models::Parameters3b truth() { return models::default_parameters_3b(); }

TEST(CorrelationTargets, TakeTheEighteenEntriesOfTheSummaryWithTheirSampleSizes) {
  std::array<double, 36> r{};
  std::array<std::int32_t, 36> n{};
  for (std::size_t k = 0; k < 36; ++k) {
    r[k] = 0.01 * static_cast<double>(k);
    n[k] = static_cast<std::int32_t>(k) - 3;  // the first entries negative: no weight
  }
  const CorrelationTargets t = correlation_targets({r, n});
  // (row, column) of PF-IF, the sibling PC, the child's PC-IC, PC with a
  // sibling's IC: column-major indices 6, 28, 29, 34.
  EXPECT_EQ(t.entry[0], 6u);
  EXPECT_EQ(t.entry[14], 28u);
  EXPECT_EQ(t.entry[16], 29u);
  EXPECT_EQ(t.entry[17], 34u);
  std::vector<std::size_t> sorted(t.entry.begin(), t.entry.end());
  std::ranges::sort(sorted);
  EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end());  // eighteen distinct entries
  for (std::size_t e = 0; e < kFittedCorrelations; ++e) {
    EXPECT_DOUBLE_EQ(t.r[e], r[t.entry[e]]);
    EXPECT_DOUBLE_EQ(t.weight[e], std::max(0, n[t.entry[e]]));
  }
}

TEST(AutomaticStarts, RecoverThePathsWhoseCorrelationsTheyAreGiven) {
  const models::Parameters3b paths = truth();
  const ExactSummary summary(paths, 500);
  for (const bool index_path_free : {false, true}) {
    SCOPED_TRACE(index_path_free ? "J estimated" : "J fixed");
    Analysis a({H, C, P, FF, FM, B, I});
    if (index_path_free) a.itp[J] = 1;
    const AutomaticStarts s = automatic_starts_3b(a.problem(), summary.targets());
    EXPECT_EQ(s.count, index_path_free ? 8 : 7);
    EXPECT_TRUE(s.fitted[H] && s.fitted[B] && !s.fitted[Y]);
    EXPECT_LT(s.objective, 1e-10);
    for (std::size_t p : {H, C, P, FF, FM, I}) EXPECT_NEAR(a.xall[p], paths[p], 1e-3) << p;
    EXPECT_NEAR(correlation_misfit(a.xall, summary.targets()), s.objective, 1e-15);
  }
}

TEST(AutomaticStarts, FitTheSpouseTermsFromZero) {
  // M and U start at 0, where S = sqrt(U*M) switches branches.
  models::Parameters3b paths = truth();
  paths[M] = 0.1;
  paths[U] = 0.2;
  const ExactSummary summary(paths, 500);
  Analysis a({H, C, M, U, P, FF, FM, B, I});
  const AutomaticStarts s = automatic_starts_3b(a.problem(), summary.targets());
  EXPECT_EQ(s.count, 9);
  EXPECT_LT(s.objective, 1e-6);
  for (std::size_t p = 0; p < models::kPathParameters; ++p) EXPECT_TRUE(std::isfinite(a.xall[p]));
}

TEST(AutomaticStarts, KeepWhatTheCardsSetAndFollowEqualities) {
  const ExactSummary summary(truth(), 500);
  Analysis a({H, C, P, FF, FM, B});
  a.itp[I] = -static_cast<std::int32_t>(C + 1);  // I = C
  a.xall[P] = 0.33;
  a.card[P] = true;  // estimated, its start from the PA card
  a.xall[kNall - 1] = 7.5;
  const std::array<double, kNall> before = a.xall;
  const AutomaticStarts s = automatic_starts_3b(a.problem(), summary.targets());
  EXPECT_EQ(s.count, 5);
  EXPECT_FALSE(s.fitted[P]);
  EXPECT_EQ(a.xall[P], 0.33);
  EXPECT_EQ(a.xall[I], a.xall[C]);
  EXPECT_NE(a.xall[C], before[C]);
  for (std::size_t p : {Y, Z, M, U, V, J, W}) EXPECT_EQ(a.xall[p], before[p]) << p;
  for (std::size_t p = models::kPathParameters; p < kNall; ++p) EXPECT_EQ(a.xall[p], before[p]);
}

TEST(AutomaticStarts, StayInsideTheBoundsAndTheConstraints) {
  // Correlations no path model reaches: the fit ends on the constraints.
  ExactSummary summary(truth(), 300);
  for (double& r : summary.r) r = 0.97;
  Analysis a({H, C, P, FF, FM, B, I, J});
  const AutomaticStarts s = automatic_starts_3b(a.problem(), summary.targets());
  ASSERT_EQ(s.count, 8);
  const input::ModelParameters& table = input::model3b_parameters();
  for (int i = 1; i <= models::kPathParameters; ++i) {
    if (!s.fitted[static_cast<std::size_t>(i - 1)]) continue;
    EXPECT_GE(a.xall[static_cast<std::size_t>(i - 1)], table.lower(i) + 3 * kH - 1e-12);
    EXPECT_LE(a.xall[static_cast<std::size_t>(i - 1)], table.upper(i) - 3 * kH + 1e-12);
  }
  loomkin_parms parms{};
  models::rhinit(std::span(a.xall).first<models::kPathParameters>(), parms);
  std::array<double, models::kConstraints3b> cc{};
  models::constr(parms, cc);
  for (double c : cc) EXPECT_GE(c, -1e-7);
}

TEST(AutomaticStarts, ChangeNothingWithoutSampleSizesOrFreePaths) {
  const ExactSummary empty(truth(), 0);
  Analysis a({H, C, P});
  const std::array<double, kNall> before = a.xall;
  EXPECT_EQ(automatic_starts_3b(a.problem(), empty.targets()).count, 0);
  EXPECT_EQ(a.xall, before);

  const ExactSummary summary(truth(), 100);
  Analysis none({});
  none.itp[kNall - 1] = 1;  // only a variance is estimated
  EXPECT_EQ(automatic_starts_3b(none.problem(), summary.targets()).count, 0);
  EXPECT_EQ(none.xall, before);
}

}  // namespace
}  // namespace loomkin::fit
