#include "models/coordinate_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "models/family_reference.h"

namespace loomkin::models {
namespace {

// A model 3A-like model: means, variances, correlations at the positions
// NormalModel reads them.
struct Arrays {
  std::array<double, 6> means{0.1, 0.4, -0.2, 0.3, 0.05, 0.5};
  std::array<double, 6> variances{1.2, 0.8, 1.5, 0.9, 1.1, 0.7};
  std::array<double, 36> correlations{};
  Arrays() {
    const double upper[15] = {0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                              0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07};
    int k = 0;
    for (int i = 0; i < 6; ++i) {
      // Values are listed by row but stored by column: 0.30 goes to row 0, column 1, which is cell
      // 6, and 0.20 to cell 12.
      for (int j = i + 1; j < 6; ++j) correlations[6 * j + i] = upper[k++];
    }
    // Three more cells outside the strict upper triangle. Cell 29 (row 5, column 4) holds 0.40
    // while its mirror, cell 34, holds 0.07, so the array must not be treated as symmetric.
    correlations[6 * 4 + 4] = 0.28;
    correlations[6 * 5 + 5] = 0.24;
    correlations[6 * 4 + 5] = 0.40;
  }
  NormalModel model() const { return {means, variances, correlations}; }
  Arrays stepped(const ModelStep& s) const {
    Arrays a = *this;
    if (s.part == ModelPart::mean) a.means[s.index] += s.h;
    if (s.part == ModelPart::variance) a.variances[s.index] += s.h;
    // The index is the flat cell number; only that cell moves, not its mirror.
    if (s.part == ModelPart::correlation) a.correlations[s.index] += s.h;
    return a;
  }
};

// Every part the likelihood reads, each moved by every h.
std::vector<ModelStep> every_step(std::initializer_list<double> hs) {
  // Each h gives 6 means, 6 variances, 15 upper cells and 3 extra cells, 30 steps in all.
  std::vector<ModelStep> steps;
  for (double h : hs) {
    for (int v = 0; v < 6; ++v) {
      steps.push_back({ModelPart::mean, v, h});
      steps.push_back({ModelPart::variance, v, h});
    }
    for (int j = 0; j < 6; ++j) {
      for (int i = 0; i < j; ++i) steps.push_back({ModelPart::correlation, 6 * j + i, h});
    }
    for (int cell : {6 * 4 + 4, 6 * 5 + 5, 6 * 4 + 5}) {
      steps.push_back({ModelPart::correlation, cell, h});
    }
  }
  return steps;
}

const char* part_name(ModelPart p) {
  return p == ModelPart::mean ? "mean" : p == ModelPart::variance ? "variance" : "correlation";
}

struct StepCase {
  const char* what;
  void (*change)(Arrays&);
  // Data and means shift together, so deviations stay the same up to float rounding, which near
  // 1e4 is in steps of about 0.001.
  double offset;  // of the data and the means
};

const StepCase kCases[] = {
    {"plausible", [](Arrays&) {}, 0.0},
    {"means of 1e4", [](Arrays&) {}, 1e4},
    {"father's PF and IF nearly collinear", [](Arrays& a) { a.correlations[6 * 1 + 0] = 0.99999; },
     0.0},
    // R(PF, IF) 0.98 after the step of 0.1: the parents' matrices cross from
    // positive definite to not within one rank-2 update.
    {"father's PF and IF stepped from positive definite to not",
     [](Arrays& a) { a.correlations[6 * 1 + 0] = 0.88; }, 0.0},
    // 1 - 1e-6: the parents' matrices at the floor of near_singular.h, some
    // steps taking them below it and others above.
    {"father's PF and IF at the floor of the nearly singular",
     [](Arrays& a) { a.correlations[6 * 1 + 0] = 1.0 - 1.02e-6; }, 0.0},
    {"siblings' matrices not positive definite",
     [](Arrays& a) { a.correlations[6 * 4 + 4] = -0.9; }, 0.0},
};

// Each value by update equals a full evaluation at the moved model, and so
// do its counts of families not positive definite and nearly singular.
TEST(StepEvaluator, EveryStepIsAFullEvaluationAtTheMovedModel) {
  const reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  const std::vector<ModelStep> steps = every_step({1e-4, -3e-5, 0.02, 0.1});
  for (const StepCase& c : kCases) {
    reference::Families data = fixture;
    for (std::int32_t f = 0; f < fixture.families; ++f) {
      reference::Families one = fixture.single(f);
      for (float& x : one.values) x = 0.8f * x - 0.1f;
      data.add(one.counts, one.values);
    }
    for (float& x : data.values) x += static_cast<float>(c.offset);
    Arrays base;
    c.change(base);
    for (double& m : base.means) m += c.offset;

    FamilyLikelihood work(100);
    StepEvaluator steps_of;
    std::vector<double> values(steps.size());
    const FamilyFit fit = steps_of.evaluate(work, data.view(), base.model(), steps, values);
    FamilyLikelihood full(100);
    EXPECT_EQ(fit.neg_log_likelihood,
              full.evaluate_grouped(data.view(), base.model(), {}).neg_log_likelihood);
    for (std::size_t s = 0; s < steps.size(); ++s) {
      const Arrays moved = base.stepped(steps[s]);
      const FamilyFit at = full.evaluate_grouped(data.view(), moved.model(), {});
      const double expected = at.neg_log_likelihood;
      EXPECT_NEAR(values[s], expected, 1e-12 * std::abs(expected))
          << c.what << ": " << part_name(steps[s].part) << " " << steps[s].index << " by "
          << steps[s].h;
      EXPECT_EQ(steps_of.not_positive_definite()[s], at.not_positive_definite)
          << c.what << ": " << part_name(steps[s].part) << " " << steps[s].index;
      EXPECT_EQ(steps_of.near_singular()[s], at.near_singular)
          << c.what << ": " << part_name(steps[s].part) << " " << steps[s].index << " by "
          << steps[s].h;
    }
  }
}

}  // namespace
}  // namespace loomkin::models
