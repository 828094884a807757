// The per-family diagnostics' pass over the families: each family's term of
// -2 ln L, d2 and gradient, at 1,000,000 families (the goal: well under a
// second), with the one-step influence over 30 iterated parameters as the
// driver forms it (a dense 30 x 30 product per family).
#include <benchmark/benchmark.h>

#include <array>
#include <numeric>
#include <vector>

#include "models/family_terms.h"
#include "models/model_point.h"
#include "simulated_families.h"

namespace {

namespace models = loomkin::models;
using loomkin::bench::SimulatedFamilies;

const std::vector<double> kParameters3a{0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                                        1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                                        0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};

const SimulatedFamilies& million() {
  static const SimulatedFamilies data = loomkin::bench::simulate_families(1000000, 1u << 30, 1989);
  return data;
}

void BM_FamilyTerms(benchmark::State& state) {
  const SimulatedFamilies& data = million();
  const models::ModelPoint point = models::model_point_3a(kParameters3a);
  const bool influence = state.range(0) != 0;
  std::vector<double> v(30 * 30, 0.0), g(30), step(30);
  for (int i = 0; i < 30; ++i) v[i * 30 + i] = 1e-3;
  for (auto _ : state) {
    double sum = 0.0;
    models::visit_family_terms(data.view(), point.model(), [&](const models::FamilyTerm& t) {
      sum += t.minus_2_ln_l;
      if (!influence) return;
      for (int k = 0; k < 30; ++k) g[k] = models::coordinate(*t.gradient, k);
      for (int r = 0; r < 30; ++r)
        step[r] = std::inner_product(v.begin() + r * 30, v.begin() + r * 30 + 30, g.begin(), 0.0);
      sum += step[0];
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * data.families);
}
BENCHMARK(BM_FamilyTerms)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
