// Fits with and without the polish on fresh simulations (seven data sets of
// each shape, default starts; shape 1 is model 3A in natural units, means
// about 100 and variances about 200, and model 3B with one to four children
// and J estimated too): the medians over the data sets of the
// optimizer's evaluations, the polish's evaluations (each with its
// gradient), the fall of -2 ln L the polish adds and the time of a fit; the
// largest gap over the data sets to the best known optimum (the better of
// the fit and a polished fit from the true parameters) and the number of fits
// that end where a family's matrix is not positive definite.
// Run with --benchmark_counters_tabular=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "fit/model_fit.h"
#include "fit/polish.h"
#include "fit_benchmark_families.h"
#include "input/parameter_tables.h"
#include "loomkin/models.h"
#include "models/default_estimates.h"
#include "models/family_simulator.h"

namespace {

namespace bench = loomkin::bench;
namespace driver = loomkin::driver;
namespace fit = loomkin::fit;
namespace input = loomkin::input;
namespace models = loomkin::models;
namespace optim = loomkin::optim;

constexpr int kDataSets = 7;
constexpr std::size_t kMaxParameters = 30;

struct Starts {
  std::vector<double> defaults, truth;
};

models::Parameters3a truth_3a(bool natural_units) {
  models::Parameters3a t = models::default_parameters_3a();
  if (natural_units)
    for (std::size_t v = 0; v < 6; ++v) {
      t[v] = 100.0 - 2.0 * static_cast<double>(v);
      t[6 + v] = 200.0 - 5.0 * static_cast<double>(v);
    }
  return t;
}

// Simulates one data set into the family area and returns the default
// estimates (model 3B: with the neutral starting paths of the simulator's
// job) and the true parameters as starts.
Starts load_data_set(bool model_3a, int families, int seed, int shape) {
  bench::load_fit_benchmark_families();  // opens the fits' units
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-polish-bench";
  std::filesystem::create_directories(dir);
  models::SimulationSettings settings;
  settings.families = families;
  settings.seed = static_cast<std::uint64_t>(seed);
  settings.missing_rate = 0.02;
  if (!model_3a && shape == 1) settings.max_children = 4;
  {
    std::ofstream data(dir / "sim.dat");
    if (model_3a)
      models::simulate_families(truth_3a(shape == 1), settings, data);
    else
      models::simulate_families(models::parameters_3a_from_paths(models::default_parameters_3b()),
                                settings, data);
    std::ofstream job(dir / "sim.job");
    job << "FM " << models::kSimulatedFormat << " ID PO PH IN\n<EOF>\n<EOF>\n<EOF>\n";
  }
  driver::run_job(driver::Program::loom3a,
                  {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                   (dir / "sim.terse").string(), (dir / "sim.prolix").string()});
  const input::ModelParameters& table =
      model_3a ? input::model3a_parameters() : input::model3b_parameters();
  std::vector<double> x(static_cast<std::size_t>(table.count));
  if (!model_3a) std::copy(table.initial.begin(), table.initial.end(), x.begin());
  models::default_estimates(model_3a ? models::PathModel::model_3a : models::PathModel::model_3b,
                            table.count, x, bench::kFitTerseUnit, bench::kFitProlixUnit);
  Starts starts;
  if (model_3a) {
    const models::Parameters3a truth = truth_3a(shape == 1);
    starts.truth.assign(truth.begin(), truth.end());
  } else {
    const models::Parameters3b truth = models::default_parameters_3b();
    starts.truth.assign(truth.begin(), truth.end());
    std::copy(truth.begin(), truth.begin() + 14, x.begin());
    for (auto [i, v] :
         {std::pair{0, 0.3}, {1, 0.3}, {6, 0.1}, {7, 0.2}, {8, 0.2}, {9, 0.5}, {10, 0.3}})
      x[static_cast<std::size_t>(i)] = v;
  }
  starts.defaults = std::move(x);
  return starts;
}

struct FitFigures {
  double evaluations = 0, polish_evaluations = 0, fall = 0, seconds = 0;
  double minus_2_ln_l = 0;
  bool positive_definite = true;  // at the end
};

FitFigures fit_once(bool model_3a, const std::vector<double>& start, bool polish, bool j_free) {
  const input::ModelParameters& table =
      model_3a ? input::model3a_parameters() : input::model3b_parameters();
  const auto n = static_cast<std::size_t>(table.count);
  const std::size_t nc = model_3a ? 1 : 10;
  std::vector<double> xall = start, se(n), u(n), cov(n * n), w(n * optim::kWorkColumns), cc(nc),
                      wc(4 * nc);
  std::vector<std::int32_t> itp(n, 1), itpsav(n), ics(nc);
  if (!model_3a)
    for (std::size_t i = 0; i < 14; ++i)
      itp[i] = (i <= 1 || (i >= 6 && i <= 10) || (j_free && i == 12)) ? 1 : 0;
  fit::ModelFitOptions options = bench::fit_benchmark_options(model_3a ? 3 : 4, model_3a ? 0 : 1);
  options.polished = polish;
  fit::ModelFitArrays arrays;
  arrays.names = table.names;
  arrays.optimizer = {xall, itp, se, table.bounds, table.count, cov, w, table.count, cc, ics, wc};
  arrays.itp_before_fit = itpsav;
  arrays.u = u;
  fit::ModelFitResult result;
  const auto begin = std::chrono::steady_clock::now();
  fit::almize(options, arrays, result);
  if (polish && result.fitted) fit::polish(options, arrays, result);
  const auto end = std::chrono::steady_clock::now();
  // The model areas hold the last evaluation, at the end point.
  return {static_cast<double>(result.nfe),
          static_cast<double>(result.polish.evaluations),
          2.0 * (result.polish.fx_before - result.polish.fx_after),
          std::chrono::duration<double>(end - begin).count(),
          2.0 * result.fx,
          posdef_.count == 0};
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Arguments: model (3 or 4), families, polish (0 or 1), shape (0 or 1).
void BM_PolishStudy(benchmark::State& state) {
  const bool model_3a = state.range(0) == 3;
  const int families = static_cast<int>(state.range(1));
  const bool polish = state.range(2) != 0;
  const int shape = static_cast<int>(state.range(3));
  const bool j_free = !model_3a && shape == 1;
  std::vector<double> evaluations, polish_evaluations, falls, seconds;
  double largest_gap = 0;
  int non_positive_definite = 0;
  for (auto _ : state) {
    for (int seed = 1; seed <= kDataSets; ++seed) {
      state.PauseTiming();
      const Starts starts = load_data_set(model_3a, families, 100 * families + seed, shape);
      state.ResumeTiming();
      const FitFigures f = fit_once(model_3a, starts.defaults, polish, j_free);
      state.PauseTiming();
      const double best =
          std::min(f.minus_2_ln_l, fit_once(model_3a, starts.truth, true, j_free).minus_2_ln_l);
      state.ResumeTiming();
      evaluations.push_back(f.evaluations);
      polish_evaluations.push_back(f.polish_evaluations);
      falls.push_back(f.fall);
      seconds.push_back(f.seconds);
      largest_gap = std::max(largest_gap, f.minus_2_ln_l - best);
      if (!f.positive_definite) ++non_positive_definite;
    }
  }
  state.counters["optimizer_evals"] = median(evaluations);
  state.counters["polish_evals"] = median(polish_evaluations);
  state.counters["fall_-2lnL"] = median(falls);
  state.counters["fit_ms"] = 1000.0 * median(seconds);
  state.counters["max_gap"] = largest_gap;
  state.counters["non_pd_ends"] = non_positive_definite;
}
BENCHMARK(BM_PolishStudy)
    ->ArgsProduct({{3, 4}, {100, 300, 1500}, {0, 1}, {0, 1}})
    ->ArgNames({"model", "families", "polish", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
