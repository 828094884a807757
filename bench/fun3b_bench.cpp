// One evaluation of the model 3B likelihood (path model, expected
// correlations, families, constraints) on the data of the model 3A benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "models/likelihood_3b.h"
#include "simulated_families.h"

namespace {

namespace models = loomkin::models;

const std::vector<double> kParameters3b{0.6, 0.5, 0.9, 1.1,  0.3, 0.2,  0.1, 0.3, 0.2,
                                        0.7, 0.4, 1.2, 0.3,  0.8, 0.1,  0.4, -0.2, 0.3,
                                        0.05, 0.5, 1.2, 0.8, 1.5, 0.9, 1.1, 0.7};

void BM_Fun3bEvaluation(benchmark::State& state) {
  const loomkin::bench::SimulatedFamilies& data = loomkin::bench::full_family_area();
  data.store_in_family_area();
  std::array<double, 10> cc{};
  double fastest = 1e30;  // the machine may be shared: the least disturbed run
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double fx = 0.0;
    models::fun3b(fx, kParameters3b, cc);
    benchmark::DoNotOptimize(fx);
    fastest = std::min(
        fastest,
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["fastest_us"] = fastest;
  state.counters["families"] = data.families;
  state.counters["values"] = static_cast<double>(data.values.size());
}
BENCHMARK(BM_Fun3bEvaluation)->Unit(benchmark::kMicrosecond);

// The evaluation with its gradient and the constraints' Jacobian.
void BM_Fun3bGradient(benchmark::State& state) {
  const loomkin::bench::SimulatedFamilies& data = loomkin::bench::full_family_area();
  data.store_in_family_area();
  std::array<double, 26> gx{};
  std::array<double, 10> cc{};
  std::array<double, 10 * 26> cjac{};
  for (auto _ : state) {
    double fx = 0.0;
    models::fun3b_gradient(fx, kParameters3b, gx, cc, cjac);
    benchmark::DoNotOptimize(fx);
  }
  state.counters["families"] = data.families;
}
BENCHMARK(BM_Fun3bGradient)->Unit(benchmark::kMicrosecond);

}  // namespace
