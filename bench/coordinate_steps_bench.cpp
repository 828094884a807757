// Model 3A's difference quotients by updating the groups' terms against full
// evaluations: one 30-parameter forward-difference gradient through the
// optimizer's fderiv, and a whole fit of all 30 parameters (argument 1: by
// update, the fit's own choice; 0: full evaluations only), on the data of
// the whole-fit benchmarks.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "fit/coordinate_step_values.h"
#include "fit/model_fit.h"
#include "fit/positive_definite_guard.h"
#include "fit_benchmark_families.h"
#include "input/parameter_tables.h"
#include "models/default_estimates.h"
#include "optim/derivatives.h"

namespace {

namespace models = loomkin::models;
namespace optim = loomkin::optim;
namespace fit = loomkin::fit;
namespace input = loomkin::input;

// Computed on the first call and kept, so both benchmarks and both of their arguments start from
// the same 30 values; the cost falls outside the timed loops, since each benchmark calls this
// before its own.
const std::array<double, 30>& default_estimates() {
  static const std::array<double, 30> pdef = [] {
    // Must come first: it fills the family area and opens the two report units that are passed to
    // the estimates below.
    loomkin::bench::load_fit_benchmark_families();
    std::array<double, 30> estimates{};
    models::default_estimates(models::PathModel::model_3a, 30, estimates,
                              loomkin::bench::kFitTerseUnit, loomkin::bench::kFitProlixUnit);
    return estimates;
  }();
  return pdef;
}

// Times one gradient per iteration at a fixed point. The evaluator holds pointers to the locals
// fx, fc, nfe and steps, so these must outlive it.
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
  // A null pointer here leaves the evaluator without the updating scheme, which is the Arg(0)
  // case.
  eval.steps = by_steps ? &steps : nullptr;
  // The base value that the forward differences are taken against, evaluated once so that its cost
  // stays out of the timing.
  const double f = eval.evaluate(x);
  for (auto _ : state) {
    optim::fderiv(eval, f, x, optim::Differences::forward, 1e-4, 1, g);
    benchmark::DoNotOptimize(g.data());
  }
  loomkin::bench::count_family_area(state);
}
BENCHMARK(BM_ForwardGradient)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Fit3a(benchmark::State& state) {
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
    // Estimates and flags are set afresh in each iteration, so no fit starts from what the
    // previous one left in these arrays.
    xall = pdef;
    itp.fill(1);
    fit::ModelFitOptions options = loomkin::bench::fit_benchmark_options(3, 0);
    options.guard = true;
    fit::ModelFitArrays arrays;
    arrays.names = parameters.names;
    arrays.optimizer = {xall, itp, se, parameters.bounds, 30, cov, w, 30, cc, ics, wc};
    arrays.itp_before_fit = itpsav;
    arrays.u = u;
    if (state.range(0) == 1) {
      fit::almize(options, arrays, result);
    } else {
      // Passing the guarded function explicitly keeps the guard on, as in the other branch, while
      // the null last argument withholds the updating steps.
      fit::almize(options, arrays, result, fit::guarded_model_function(3), nullptr);
    }
    benchmark::DoNotOptimize(result.fx);
  }
  loomkin::bench::count_family_area(state);
  // These counters describe the last fit only, not a sum or mean over the iterations.
  state.counters["evaluations"] = result.nfe;
  state.counters["idg"] = result.idg;
  state.counters["fx"] = result.fx;
}
BENCHMARK(BM_Fit3a)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
