// The whole fit of a LOOM-3A analysis estimating all 30 parameters, from the
// default estimates, on the data of the whole-fit benchmarks; argument 1: the
// fit as it runs (difference quotients by update), 0: full evaluations only.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "fit/model_fit.h"
#include "fit/model_table.h"
#include "fit_benchmark_families.h"
#include "input/parameter_tables.h"
#include "models/default_estimates.h"
#include "optim/model_function.h"

namespace {

namespace models = loomkin::models;
namespace optim = loomkin::optim;
namespace fit = loomkin::fit;
namespace input = loomkin::input;

constexpr int kTerse = loomkin::bench::kFitTerseUnit;
constexpr int kProlix = loomkin::bench::kFitProlixUnit;

// The default estimates of the benchmark's families, the starting values of
// the fit.
const std::array<double, 30>& default_estimates() {
  static const std::array<double, 30> pdef = [] {
    loomkin::bench::load_fit_benchmark_families();
    std::array<double, 30> estimates{};
    models::default_estimates(models::PathModel::model_3a, 30, estimates, kTerse, kProlix);
    return estimates;
  }();
  return pdef;
}

void BM_Fit3aAllParameters(benchmark::State& state) {
  const std::array<double, 30>& pdef = default_estimates();
  const input::ModelParameters& parameters = input::model3a_parameters();
  std::array<double, 30> xall{}, se{}, u{};
  std::array<std::int32_t, 30> itp{}, itpsav{};
  std::vector<double> cov(30 * 30), w(30 * optim::kWorkColumns);
  std::array<double, 1> cc{};
  std::array<std::int32_t, 1> ics{};
  std::array<double, 4> wc{};
  fit::ModelFitResult result;
  for (auto _ : state) {
    xall = pdef;
    itp.fill(1);
    fit::ModelFitOptions options = loomkin::bench::fit_benchmark_options(3, 0);
    fit::ModelFitArrays arrays;
    arrays.names = parameters.names;
    arrays.optimizer = {xall, itp, se, parameters.bounds, 30, cov, w, 30, cc, ics, wc};
    arrays.itp_before_fit = itpsav;
    arrays.u = u;
    if (state.range(0) == 1) {
      fit::almize(options, arrays, result);
    } else {
      fit::almize(options, arrays, result, fit::model_function(3), nullptr);
    }
    benchmark::DoNotOptimize(result.fx);
  }
  loomkin::bench::count_family_area(state);
  state.counters["evaluations"] = result.nfe;
  state.counters["idg"] = result.idg;
}
BENCHMARK(BM_Fit3aAllParameters)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
