// Fits with and without the polish on fresh simulations (seven data sets of
// each shape, default starts): the medians over the data sets of the
// optimizer's evaluations, the polish's evaluations (each with its
// gradient), the fall of -2 ln L the polish adds and the CPU time of a fit.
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

// Simulates one data set into the family area and returns the default
// estimates (model 3B: with the neutral starting paths of the simulator's job).
std::vector<double> load_data_set(bool model_3a, int families, int seed) {
  bench::load_fit_benchmark_families();  // opens the fits' units
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-polish-bench";
  std::filesystem::create_directories(dir);
  models::SimulationSettings settings;
  settings.families = families;
  settings.seed = static_cast<std::uint64_t>(seed);
  settings.missing_rate = 0.02;
  {
    std::ofstream data(dir / "sim.dat");
    if (model_3a)
      models::simulate_families(models::default_parameters_3a(), settings, data);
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
  if (!model_3a) {
    models::Parameters3b truth = models::default_parameters_3b();
    std::copy(truth.begin(), truth.begin() + 14, x.begin());
    for (auto [i, v] :
         {std::pair{0, 0.3}, {1, 0.3}, {6, 0.1}, {7, 0.2}, {8, 0.2}, {9, 0.5}, {10, 0.3}})
      x[static_cast<std::size_t>(i)] = v;
  }
  return x;
}

struct FitFigures {
  double evaluations = 0, polish_evaluations = 0, fall = 0, seconds = 0;
};

FitFigures fit_once(bool model_3a, const std::vector<double>& start, bool polish) {
  const input::ModelParameters& table =
      model_3a ? input::model3a_parameters() : input::model3b_parameters();
  const auto n = static_cast<std::size_t>(table.count);
  const std::size_t nc = model_3a ? 1 : 10;
  std::vector<double> xall = start, se(n), u(n), cov(n * n), w(n * optim::kWorkColumns), cc(nc),
                      wc(4 * nc);
  std::vector<std::int32_t> itp(n, 1), itpsav(n), ics(nc);
  if (!model_3a)
    for (std::size_t i = 0; i < 14; ++i) itp[i] = (i <= 1 || (i >= 6 && i <= 10)) ? 1 : 0;
  fit::ModelFitOptions options = bench::fit_benchmark_options(model_3a ? 3 : 4, model_3a ? 0 : 1);
  options.guard = polish;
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
  return {static_cast<double>(result.nfe), static_cast<double>(result.polish.evaluations),
          2.0 * (result.polish.fx_before - result.polish.fx_after),
          std::chrono::duration<double>(end - begin).count()};
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Arguments: model (3 or 4), families, polish (0 or 1).
void BM_PolishStudy(benchmark::State& state) {
  const bool model_3a = state.range(0) == 3;
  const int families = static_cast<int>(state.range(1));
  const bool polish = state.range(2) != 0;
  std::vector<double> evaluations, polish_evaluations, falls, seconds;
  for (auto _ : state) {
    for (int seed = 1; seed <= kDataSets; ++seed) {
      state.PauseTiming();
      const std::vector<double> start = load_data_set(model_3a, families, 100 * families + seed);
      state.ResumeTiming();
      const FitFigures f = fit_once(model_3a, start, polish);
      evaluations.push_back(f.evaluations);
      polish_evaluations.push_back(f.polish_evaluations);
      falls.push_back(f.fall);
      seconds.push_back(f.seconds);
    }
  }
  state.counters["optimizer_evals"] = median(evaluations);
  state.counters["polish_evals"] = median(polish_evaluations);
  state.counters["fall_-2lnL"] = median(falls);
  state.counters["fit_ms"] = 1000.0 * median(seconds);
}
BENCHMARK(BM_PolishStudy)
    ->ArgsProduct({{3, 4}, {300, 1500}, {0, 1}})
    ->ArgNames({"model", "families", "polish"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
