// One evaluation of the model 3B likelihood (path model, expected
// correlations, families, constraints) on the data of the model 3A benchmark.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "models/likelihood_3b.h"
#include "simulated_families.h"

namespace {

namespace models = loomkin::models;

void BM_Fun3bEvaluation(benchmark::State& state) {
  static const loomkin::bench::SimulatedFamilies data =
      loomkin::bench::simulate_families(2000, 20000, 1989);
  const std::vector<double> xall{0.6, 0.5, 0.9, 1.1,  0.3, 0.2,  0.1, 0.3, 0.2, 0.7, 0.4, 1.2, 0.3,
                                 0.8, 0.1, 0.4, -0.2, 0.3, 0.05, 0.5, 1.2, 0.8, 1.5, 0.9, 1.1, 0.7};
  std::array<double, 36> cordat{};
  std::array<double, 10> cc{};
  loomkin_parms parms{};
  models::FamilyLikelihood work(5000, 20000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(models::likelihood_3b(xall, cordat, cc, parms, data.view(), {}, work));
  }
  state.counters["families"] = data.families;
  state.counters["values"] = static_cast<double>(data.values.size());
}
BENCHMARK(BM_Fun3bEvaluation)->Unit(benchmark::kMicrosecond);

}  // namespace
