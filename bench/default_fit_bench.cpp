// The fit of one analysis with the default options, polished and not, as a
// whole job runs it: a LOOM-3A analysis estimating all 30 parameters from
// the default estimates on 1,500 simulated families of 0 to 5 children, and
// a LOOM-3B analysis (the paths H C P FF FM B I, means and variances) on
// 1,500 families of 1 to 4 children drawn from the path model, 8% of the
// values missing (the shapes of the side-by-side with OpenMx). The time of
// the fit is that of the job less that of its data step (BM_DataStep: the
// same job without its analyses); the counters are the optimizer's
// evaluations (NFE, its standard-error step included) and the polish's.
// Argument: 1 polished (the default), 0 --no-polish.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/entry_points.h"
#include "models/family_simulator.h"

namespace {

namespace driver = loomkin::driver;
namespace models = loomkin::models;

constexpr int kFamilies = 1500;

struct JobFiles {
  driver::JobFileNames with_analysis;
  driver::JobFileNames data_step_only;
};

// The files of the model 3A (or 3B) shape, written once.
const JobFiles& job_files(bool model_3a) {
  static const auto make = [](bool m3a) {
    const auto dir = std::filesystem::temp_directory_path() / "loomkin-default-fit-bench";
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / (m3a ? "fit3a" : "fit3b")).string();
    models::SimulationSettings settings;
    settings.families = kFamilies;
    settings.min_children = m3a ? 0 : 1;
    settings.max_children = m3a ? 5 : 4;
    settings.missing_rate = 0.08;
    settings.seed = 1989;
    const models::Parameters3b paths = models::default_parameters_3b();
    std::ofstream data(stem + ".dat");
    models::simulate_families(
        m3a ? models::default_parameters_3a() : models::parameters_3a_from_paths(paths), settings,
        data);
    std::ofstream job(stem + ".job");
    if (m3a)
      models::write_simulation_job(settings, job);
    else
      models::write_simulation_job_3b(settings, paths, job);
    std::ofstream data_step(stem + "-data.job");
    data_step << "FM " << models::kSimulatedFormat << " ID PO PH IN\n<EOF>\n<EOF>\n<EOF>\n";
    return JobFiles{{stem + ".job", stem + ".dat", stem + ".terse", stem + ".prolix"},
                    {stem + "-data.job", stem + ".dat", stem + "-data.terse", "/dev/null"}};
  };
  static const JobFiles files_3a = make(true), files_3b = make(false);
  return model_3a ? files_3a : files_3b;
}

driver::Program program_of(bool model_3a) {
  return model_3a ? driver::Program::loom3a : driver::Program::loom3b;
}

void BM_DataStep(benchmark::State& state) {
  const bool model_3a = state.range(0) == 3;
  const JobFiles& files = job_files(model_3a);
  driver::RunRecord record;
  for (auto _ : state) driver::run_job(program_of(model_3a), files.data_step_only, record);
  state.counters["families"] = record.data->families;
}

void run_fit(benchmark::State& state, bool model_3a) {
  const JobFiles& files = job_files(model_3a);
  driver::JobOptions options;
  options.polish = state.range(0) == 1;
  driver::RunRecord record;
  for (auto _ : state) {
    record = driver::RunRecord{};
    driver::run_job(program_of(model_3a), files.with_analysis, record,
                    loomkin::input::FamilyCapacity::unlimited, options);
  }
  const driver::FitRecord& fit = *record.analyses.front().fit;
  state.counters["nfe"] = fit.function_evaluations;
  state.counters["polish_evaluations"] = fit.polish.evaluations;
  state.counters["m2lnl"] = fit.minus_2_ln_l;
  state.counters["families"] = record.data->families;
}

void BM_Fit3a(benchmark::State& state) { run_fit(state, true); }
void BM_Fit3b(benchmark::State& state) { run_fit(state, false); }

void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK(BM_DataStep)->Arg(3)->Arg(4)->Apply(repeated);
BENCHMARK(BM_Fit3a)->Arg(1)->Arg(0)->Apply(repeated);
BENCHMARK(BM_Fit3b)->Arg(1)->Arg(0)->Apply(repeated);

}  // namespace
