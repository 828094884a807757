// The whole fit of a LOOM-3B analysis on the data of the whole-fit
// benchmarks: the paths H C P FF FM B I with the six means and six variances
// (19 parameters) under the ten constraints as inequalities, from the
// starting values of the simulator's LOOM-3B analysis, with standard errors.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "fit/model_fit.h"
#include "fit_benchmark_families.h"
#include "input/parameter_tables.h"
#include "models/default_estimates.h"

namespace {

namespace models = loomkin::models;
namespace optim = loomkin::optim;
namespace fit = loomkin::fit;
namespace input = loomkin::input;

constexpr int kParameters = 26;
constexpr int kConstraints = 10;

// The default estimates of model 3B for the benchmark's families with the
// simulator's starting paths: H C P FF FM B I.
const std::array<double, kParameters>& starting_values() {
  static const std::array<double, kParameters> start = [] {
    loomkin::bench::load_fit_benchmark_families();
    const input::ModelParameters& parameters = input::model3b_parameters();
    std::array<double, kParameters> x{};
    std::copy(parameters.initial.begin(), parameters.initial.end(), x.begin());
    models::default_estimates(models::PathModel::model_3b, kParameters, x,
                              loomkin::bench::kFitTerseUnit, loomkin::bench::kFitProlixUnit);
    x[0] = x[1] = 0.3;  // H C
    x[6] = 0.1;         // P
    x[7] = x[8] = 0.2;  // FF FM
    x[9] = 0.5;         // B
    x[10] = 0.3;        // I
    return x;
  }();
  return start;
}

void BM_Fit3bPathsMeansAndVariances(benchmark::State& state) {
  const std::array<double, kParameters>& start = starting_values();
  const input::ModelParameters& parameters = input::model3b_parameters();
  std::array<double, kParameters> xall{}, se{}, u{};
  std::array<std::int32_t, kParameters> itp{}, itpsav{};
  std::vector<double> cov(kParameters * kParameters), w(kParameters * optim::kWorkColumns);
  std::array<double, kConstraints> cc{};
  std::array<std::int32_t, kConstraints> ics{};
  std::array<double, 4 * kConstraints> wc{};
  fit::ModelFitResult result;
  for (auto _ : state) {
    xall = start;
    itp.fill(0);
    for (int i : {0, 1, 6, 7, 8, 9, 10}) itp[static_cast<std::size_t>(i)] = 1;
    std::fill(itp.begin() + 14, itp.end(), 1);
    fit::ModelFitOptions options = loomkin::bench::fit_benchmark_options(4, 1);
    fit::ModelFitArrays arrays;
    arrays.names = parameters.names;
    arrays.optimizer = {xall, itp, se, parameters.bounds, kParameters, cov, w, kParameters,
                        cc,   ics, wc};
    arrays.itp_before_fit = itpsav;
    arrays.u = u;
    fit::almize(options, arrays, result);
    benchmark::DoNotOptimize(result.fx);
  }
  loomkin::bench::count_family_area(state);
  state.counters["evaluations"] = result.nfe;
  state.counters["idg"] = result.idg;
  state.counters["cycles"] = result.nk;
}
BENCHMARK(BM_Fit3bPathsMeansAndVariances)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
