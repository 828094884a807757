// The automatic starting values of a LOOM-3B analysis on the data of the
// whole-fit benchmarks: the weighted least-squares fit of the path model's
// eighteen correlations to the family summary's from the grid of starts, for
// the paths H C P FF FM B I (and J) under the ten constraints. To set beside
// BM_Fit3bPathsMeansAndVariances (fit3b_bench), one fit of the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

#include "fit/start_values.h"
#include "fit_benchmark_families.h"
#include "input/parameter_tables.h"
#include "models/default_estimates.h"

namespace {

namespace fit = loomkin::fit;
namespace input = loomkin::input;
namespace models = loomkin::models;

constexpr std::size_t kParameters = input::kModel3bParameters;

struct Summary {
  std::array<double, 36> r{};
  std::array<std::int32_t, 36> n{};
  std::array<double, kParameters> pdef{};
};

const Summary& summary() {
  static const Summary s = [] {
    loomkin::bench::load_fit_benchmark_families();
    Summary out;
    std::ranges::copy(input::model3b_parameters().initial, out.pdef.begin());
    const models::SummaryStatistics stats = models::default_estimates(
        models::PathModel::model_3b, static_cast<int>(kParameters), out.pdef,
        loomkin::bench::kFitTerseUnit, loomkin::bench::kFitProlixUnit);
    std::ranges::copy(stats.r, out.r.begin());
    std::ranges::copy(stats.n, out.n.begin());
    return out;
  }();
  return s;
}

void BM_AutomaticStarts3b(benchmark::State& state) {
  const Summary& s = summary();
  const fit::CorrelationTargets targets = fit::correlation_targets({s.r, s.n});
  std::array<double, kParameters> xall{};
  std::array<std::int32_t, kParameters> itp{};
  const std::array<bool, kParameters> card{};
  fit::AutomaticStarts starts;
  for (auto _ : state) {
    xall = s.pdef;
    itp.fill(1);
    for (int i : {2, 3, 4, 5, 11, 13}) itp[static_cast<std::size_t>(i)] = 0;  // Y Z M U V W
    if (state.range(0) == 0) itp[12] = 0;                                     // J
    const fit::StartProblem problem{
        xall, itp, card, input::model3b_parameters().bounds, input::kDefaultInterval, true};
    starts = fit::automatic_starts_3b(problem, targets);
    benchmark::DoNotOptimize(xall);
  }
  state.counters["paths"] = starts.count;
  state.counters["evaluations"] = starts.evaluations;
}
BENCHMARK(BM_AutomaticStarts3b)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
