// The whole fit of a LOOM-3A analysis estimating all 30 parameters, from the
// default estimates, on the largest simulated data the family area holds:
// 2,000 families of three children drawn from model 3A (20,000 values), 2% of
// them missing, read through the data description like any job's data.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/parameter_tables.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "models/default_estimates.h"
#include "models/family_simulator.h"
#include "optim/model_fit.h"

namespace {

namespace models = loomkin::models;
namespace optim = loomkin::optim;
namespace input = loomkin::input;
namespace io = loomkin::io;

constexpr int kTerse = 52;
constexpr int kProlix = 53;

// Reads the simulated families into the family area once and returns the
// default estimates, the starting values of the fit.
const std::array<double, 30>& default_estimates() {
  static const std::array<double, 30> pdef = [] {
    const auto dir = std::filesystem::temp_directory_path() / "loomkin-fit3a-bench";
    std::filesystem::create_directories(dir);
    models::SimulationSettings settings;
    settings.families = 2000;
    settings.min_children = settings.max_children = 3;
    settings.missing_rate = 0.02;
    settings.seed = 1989;
    {
      std::ofstream data(dir / "sim.dat");
      models::simulate_families(models::default_parameters_3a(), settings, data);
      std::ofstream job(dir / "sim.job");
      job << "FM " << models::kSimulatedFormat << " ID PO PH IN\n<EOF>\n<EOF>\n<EOF>\n";
    }
    loomkin::driver::run_job(loomkin::driver::Program::loom3a,
                             {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                              (dir / "sim.terse").string(), (dir / "sim.prolix").string()});
    io::open(kTerse, "/dev/null", io::OpenStatus::unknown);
    io::open(kProlix, "/dev/null", io::OpenStatus::unknown);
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
  optim::ModelFitResult result;
  for (auto _ : state) {
    xall = pdef;
    itp.fill(1);
    optim::ModelFitOptions options;
    options.h = options.tol = static_cast<double>(1.0e-4f);
    options.trupb = 0.09999999873689375;
    options.ivar = 1;
    options.iverb = 0;
    options.terse_unit = kTerse;
    options.prolix_unit = kProlix;
    options.ifun = 3;
    optim::ModelFitArrays arrays;
    arrays.names = parameters.names;
    arrays.optimizer = {xall, itp, se, parameters.bounds, 30, cov, w, 30, cc, ics, wc};
    arrays.itp_before_fit = itpsav;
    arrays.u = u;
    optim::almize(options, arrays, result);
    benchmark::DoNotOptimize(result.fx);
  }
  state.counters["families"] = famdat_.nfam;
  int values = 0;
  for (int f = 0; f < famdat_.nfam; ++f)
    for (int v = 0; v < 6; ++v) values += famdat_.nfv[f][v];
  state.counters["values"] = values;
  state.counters["evaluations"] = result.nfe;
  state.counters["idg"] = result.idg;
}
BENCHMARK(BM_Fit3aAllParameters)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
