// The model 3A likelihood from the count-vector groups: one evaluation and
// one evaluation with the gradient at 2,000 and at 200,000 families of the
// same shape (the cost should hardly depend on the number of families), and
// the per-family sum in storage order at 2,000 families beside them; and the
// 30 values of a forward-difference gradient of model 3A by updating the
// groups' terms against 30 full evaluations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "models/family_likelihood.h"
#include "models/likelihood_3a.h"
#include "simulated_families.h"

namespace {

namespace models = loomkin::models;
using loomkin::bench::SimulatedFamilies;

// The first six values are the means and the next six the variances, as Model slices them;
// set_correlations_3a derives the correlations from the same vector.
const std::vector<double> kParameters3a{0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                                        1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                                        0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};

// Both sets are built on the first call, whichever count is asked for, so callers fetch their data
// before the timed loop. A family has at most 14 values (four for the parents, ten for five
// children), so the cap of 1u << 30 values never ends the drawing and the counts are exactly 2,000
// and 200,000. With one seed, the small set equals the first 2,000 families of the large one.
const SimulatedFamilies& families(std::int32_t count) {
  static const SimulatedFamilies small = loomkin::bench::simulate_families(2000, 1u << 30, 1989);
  static const SimulatedFamilies large =
      loomkin::bench::simulate_families(200000, 1u << 30, 1989);
  return count <= small.families ? small : large;
}

// A view with a known version, as the family area gives: the groups are
// summarized once, at the first evaluation.
models::FamilyData versioned(const SimulatedFamilies& data) {
  models::FamilyData view = data.view();
  // Both data sets get the same version, so the version alone cannot tell them apart; each
  // benchmark therefore makes its own FamilyLikelihood for its one data set.
  view.version = models::DataVersion{true, 1, 1};
  return view;
}

// The constructor fills cordat after normal has been built on it, so normal has to refer to the
// array, not hold a copy. For the same reason a Model should be used where it is built: a copied
// normal would still refer to the first object's cordat.
struct Model {
  std::array<double, 36> cordat{};
  models::NormalModel normal;
  Model()
      : normal{std::span(kParameters3a).subspan<0, 6>(), std::span(kParameters3a).subspan<6, 6>(),
               cordat} {
    models::set_correlations_3a(kParameters3a, cordat);
  }
};

void BM_GroupedEvaluation(benchmark::State& state) {
  const SimulatedFamilies& data = families(static_cast<std::int32_t>(state.range(0)));
  models::FamilyLikelihood work(data.families);
  const Model m;
  const models::FamilyData view = versioned(data);
  // This untimed call takes the summarizing of the groups out of the measurement; the loop then
  // times evaluation alone.
  work.evaluate_grouped(view, m.normal, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(work.evaluate_grouped(view, m.normal, {}).neg_log_likelihood);
  }
  state.counters["families"] = data.families;
  state.counters["groups"] = static_cast<double>(work.groups());
}
BENCHMARK(BM_GroupedEvaluation)->Arg(2000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_GroupedGradient(benchmark::State& state) {
  const SimulatedFamilies& data = families(static_cast<std::int32_t>(state.range(0)));
  models::FamilyLikelihood work(data.families);
  const Model m;
  const models::FamilyData view = versioned(data);
  models::NormalModelGradient gradient;
  work.evaluate_with_gradient(view, m.normal, gradient);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        work.evaluate_with_gradient(view, m.normal, gradient).neg_log_likelihood);
  }
  state.counters["families"] = data.families;
}
BENCHMARK(BM_GroupedGradient)->Arg(2000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_PerFamilyEvaluation(benchmark::State& state) {
  const SimulatedFamilies& data = families(static_cast<std::int32_t>(state.range(0)));
  models::FamilyLikelihood work(data.families);
  const Model m;
  const models::FamilyData view = versioned(data);
  work.evaluate(view, m.normal, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(work.evaluate(view, m.normal, {}).neg_log_likelihood);
  }
  state.counters["families"] = data.families;
}
BENCHMARK(BM_PerFamilyEvaluation)->Arg(2000)->Unit(benchmark::kMicrosecond);

std::vector<double> forward_steps() {
  std::vector<double> h(30);
  // The step is relative for parameters above 1 in size and absolute below: 1.2 gives 1.2e-4,
  // while 0.05 and -0.2 both give 1e-4. The floor keeps a parameter near zero from getting a
  // vanishing step.
  for (int k = 0; k < 30; ++k) h[k] = 1e-4 * std::max(1.0, std::abs(kParameters3a[k]));
  return h;
}

void BM_DifferenceQuotientsByUpdate(benchmark::State& state) {
  const SimulatedFamilies& data = loomkin::bench::full_family_area();
  // fun3a_steps is not handed the data; it reads the family area, which must be filled first.
  data.store_in_family_area();
  const std::vector<double> h = forward_steps();
  std::vector<double> values(30);
  double fx = 0.0;
  for (auto _ : state) {
    models::fun3a_steps(fx, kParameters3a, h, values);
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_DifferenceQuotientsByUpdate)->Unit(benchmark::kMicrosecond);

void BM_DifferenceQuotientsByFullEvaluations(benchmark::State& state) {
  const SimulatedFamilies& data = loomkin::bench::full_family_area();
  data.store_in_family_area();
  const std::vector<double> h = forward_steps();
  std::vector<double> x = kParameters3a;
  std::array<double, 1> cc{};
  double fx = 0.0;
  for (auto _ : state) {
    // With this evaluation at the base point, a pass makes 31 full evaluations.
    models::fun3a(fx, x, cc);
    for (int k = 0; k < 30; ++k) {
      x[k] += h[k];
      models::fun3a(fx, x, cc);
      benchmark::DoNotOptimize(fx);
      // Restoring from the constant, not by subtracting h[k], leaves no rounding error to build up
      // over the passes, and each evaluation differs from the base point in one parameter only.
      x[k] = kParameters3a[k];
    }
  }
}
BENCHMARK(BM_DifferenceQuotientsByFullEvaluations)->Unit(benchmark::kMicrosecond);

}  // namespace
