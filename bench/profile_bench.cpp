// Profile-likelihood intervals of a 1,500-family LOOM-3A fit (1 to 3
// children, every parameter estimated): the whole job without intervals
// (BM_Fit3a) and with the intervals of all 30 parameters (BM_Fit3aWith30
// ProfileIntervals); the intervals take the difference (goal: under one
// second). BM_Bootstrap1000With4Jobs: B = 1,000 bootstrap fits of the same
// analysis through the command line's four processes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console_silenced.h"
#include "driver/entry_points.h"
#include "models/family_simulator.h"

namespace {

namespace driver = loomkin::driver;
namespace models = loomkin::models;

// Times fits through driver::run_job in this process and a bootstrap through the command-line
// program, all on one simulated data set. The first benchmark to call files() simulates the
// families with a fixed seed and writes the data and job files; later calls get the same directory
// back. Both streams close as the initialiser returns, so a run reads complete files.
const std::filesystem::path& files() {
  static const std::filesystem::path dir = [] {
    const auto d = std::filesystem::temp_directory_path() / "loomkin-profile-bench";
    std::filesystem::create_directories(d);
    models::SimulationSettings settings;
    settings.families = 1500;
    settings.seed = 21;
    std::ofstream data(d / "sim.dat");
    models::simulate_families(models::default_parameters_3a(), settings, data);
    std::ofstream job(d / "sim.job");
    models::write_simulation_job(settings, job);
    return d;
  }();
  return dir;
}

void run(benchmark::State& state, const driver::JobOptions& options) {
  const std::filesystem::path& d = files();
  const driver::JobFileNames names{(d / "sim.job").string(), (d / "sim.dat").string(),
                                   (d / "sim.terse").string(), "/dev/null"};
  // Declared outside the loop so that the interval count can be read from it once timing has
  // ended; at(0) throws if the run left no analysis.
  driver::RunRecord record;
  for (auto _ : state) {
    const loomkin::bench::ConsoleSilenced quiet;
    driver::run_job(driver::Program::loom3a, names, record,
                    loomkin::input::FamilyCapacity::unlimited, options);
  }
  state.counters["intervals"] = static_cast<double>(record.analyses.at(0).profile.size());
}

void BM_Fit3a(benchmark::State& state) { run(state, {}); }

void BM_Fit3aWith30ProfileIntervals(benchmark::State& state) {
  driver::JobOptions options;
  options.profile.all = true;
  run(state, options);
}

void BM_Bootstrap1000With4Jobs(benchmark::State& state) {
  const std::filesystem::path& d = files();
  const std::string cli = LOOMKIN_CLI;
  // Runs before the timed loop because the bootstrap reads the sim.json written here. Both
  // commands name their files relative to the directory, hence the cd, and && carries a failed cd
  // into the status.
  const std::string record = "cd " + d.string() + " && " + cli +
                             " 3a sim.job sim.dat sim.terse /dev/null --json sim.json >/dev/null";
  if (std::system(record.c_str()) != 0) state.SkipWithError("the run of the job failed");
  const std::string boot = "cd " + d.string() + " && " + cli +
                           " bootstrap sim.json --replicates 1000 --seed 1 --jobs 4 "
                           ">/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(boot.c_str()) != 0) state.SkipWithError("the bootstrap failed");
}

BENCHMARK(BM_Fit3a)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Fit3aWith30ProfileIntervals)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// One iteration times one complete bootstrap, three times over. The work is done in child
// processes, whose CPU time is not counted for this one, so the wall time is the figure to read.
BENCHMARK(BM_Bootstrap1000With4Jobs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
