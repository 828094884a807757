// Model 3A's difference quotients by updating the groups' terms against full
// evaluations: one 30-parameter forward-difference gradient through the
// optimizer's fderiv (argument 1: by update, 0: full evaluations), on the
// data of the whole-fit benchmarks. The whole fit's time: fit3a_bench.
#include <benchmark/benchmark.h>

#include <array>

#include "fit/model_3a_steps.h"
#include "fit/positive_definite_guard.h"
#include "fit_benchmark_families.h"
#include "models/default_estimates.h"
#include "optim/derivatives.h"

namespace {

namespace models = loomkin::models;
namespace optim = loomkin::optim;
namespace fit = loomkin::fit;
namespace input = loomkin::input;

const std::array<double, 30>& default_estimates() {
  static const std::array<double, 30> pdef = [] {
    loomkin::bench::load_fit_benchmark_families();
    std::array<double, 30> estimates{};
    models::default_estimates(models::PathModel::model_3a, 30, estimates,
                              loomkin::bench::kFitTerseUnit, loomkin::bench::kFitProlixUnit);
    return estimates;
  }();
  return pdef;
}

void BM_ForwardGradient(benchmark::State& state) {
  const bool by_steps = state.range(0) == 1;
  std::array<double, 30> xall = default_estimates(), x = xall, g{};
  std::array<std::int32_t, 30> itp{};
  itp.fill(1);
  double fx = 0.0, fc = 0.0;
  std::int32_t nfe = 0;
  fit::Model3aSteps steps(true);
  optim::Evaluator eval;
  eval.xall = xall;
  eval.itp = itp;
  eval.model = fit::guarded_model_function(3);
  eval.fx = &fx;
  eval.fc = &fc;
  eval.nfe = &nfe;
  eval.steps = by_steps ? &steps : nullptr;
  const double f = eval.evaluate(x);
  for (auto _ : state) {
    optim::fderiv(eval, f, x, optim::Differences::forward, 1e-4, 1, g);
    benchmark::DoNotOptimize(g.data());
  }
  loomkin::bench::count_family_area(state);
}
BENCHMARK(BM_ForwardGradient)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
