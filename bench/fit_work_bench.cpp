// The work and the time of one fit, model 3A and model 3B, at the shapes of
// bench/openmx_side_by_side.R (300 and 1,500 families of 0 to 5 children,
// 3,200 of 0 to 3, 20,000 of 1 to 4; 8% of the values missing; the data of
// `loomkin simulate --seed 1989`): whole jobs through the C++ API with the
// analysis' default options, as `loomkin 3a` and `loomkin 3b` run them.
// Model 3A estimates all 30 parameters from the default estimates; model 3B
// the paths H C P FF FM B I with the six means and six variances (the
// analysis R's loom3b() fits when told nothing else).
//
// Counters per fit (the fit of the analysis: every start, the optimizer, the
// polish and the verdict; the same in every repetition):
//   full        evaluations of the model over all families
//   gradient    evaluations with the exact gradient
//   stepped     values by update of a full evaluation (difference quotients)
//   hessians    second-derivative matrices, and hessian_work the three kinds
//               of evaluation taken inside them
//   nfe         the optimizer's count, as the report's NFE shows it
//   polish      the polish's evaluations, as its report line shows them
//   fit_cpu_ms  the fit's CPU time as the report's timer reads it
// The benchmark's own time is that of the whole job (reading the data,
// the summaries, the fit and the reports); BM_DataStep is the job without its
// analysis. Medians of five repetitions; run with
// --benchmark_counters_tabular=true.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "console_silenced.h"
#include "driver/entry_points.h"
#include "host/work_tally.h"
#include "models/family_simulator.h"

namespace {

namespace driver = loomkin::driver;
namespace host = loomkin::host;
namespace models = loomkin::models;

struct Shape {
  int families, min_children, max_children;
};
constexpr std::array<Shape, 4> kShapes{{{300, 0, 5}, {1500, 0, 5}, {3200, 0, 3}, {20000, 1, 4}}};

constexpr const char* kAnalysis3b =
    "PA ()\n"
    "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n";

struct ShapeFiles {
  driver::JobFileNames fit_3a, fit_3b, data_step;
};

// The files of shape `s`, written once.
const ShapeFiles& shape_files(std::size_t s) {
  static std::map<std::size_t, ShapeFiles> made;
  if (auto found = made.find(s); found != made.end()) return found->second;
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-fit-work-bench";
  std::filesystem::create_directories(dir);
  const std::string stem = (dir / ("shape" + std::to_string(s))).string();
  models::SimulationSettings settings;
  settings.families = kShapes[s].families;
  settings.min_children = kShapes[s].min_children;
  settings.max_children = kShapes[s].max_children;
  settings.missing_rate = 0.08;
  settings.seed = 1989;
  const std::string fm = "FM " + std::string(models::kSimulatedFormat) + " ID PO PH IN\n<EOF>\n";
  {
    std::ofstream data(stem + ".dat");
    models::simulate_families(models::default_parameters_3a(), settings, data);
    std::ofstream job_3a(stem + "-3a.job");
    models::write_simulation_job(settings, job_3a);
    std::ofstream job_3b(stem + "-3b.job");
    job_3b << fm << "<EOF>\n" << kAnalysis3b << "<EOF>\n";
    std::ofstream data_step(stem + "-data.job");
    data_step << fm << "<EOF>\n<EOF>\n";
  }
  const std::string dat = stem + ".dat";
  ShapeFiles files{{stem + "-3a.job", dat, stem + "-3a.terse", stem + "-3a.prolix"},
                   {stem + "-3b.job", dat, stem + "-3b.terse", stem + "-3b.prolix"},
                   {stem + "-data.job", dat, stem + "-data.terse", "/dev/null"}};
  return made.emplace(s, files).first->second;
}

void count_families(benchmark::State& state, const driver::RunRecord& record) {
  state.counters["families"] = record.data->families;
  state.counters["records"] = record.data->counts.records;
}

void run_fit(benchmark::State& state, driver::Program program, const driver::JobFileNames& names) {
  driver::RunRecord record;
  host::WorkCounts work;
  const loomkin::bench::ConsoleSilenced silenced;
  for (auto _ : state) {
    record = driver::RunRecord{};
    host::clear_work_counts();
    driver::run_job(program, names, record);
    work = host::work_counts();
  }
  count_families(state, record);
  if (record.analyses.size() != 1 || !record.analyses[0].fit) {
    state.SkipWithError("the analysis was not fitted");
    return;
  }
  const driver::FitRecord& fit = *record.analyses[0].fit;
  state.counters["full"] = static_cast<double>(work.full_evaluations);
  state.counters["gradient"] = static_cast<double>(work.gradient_evaluations);
  state.counters["stepped"] = static_cast<double>(work.stepped_points);
  state.counters["hessians"] = static_cast<double>(work.hessians);
  state.counters["hessian_work"] = static_cast<double>(work.hessian_work);
  state.counters["nfe"] = fit.function_evaluations;
  state.counters["polish"] = fit.polish.evaluations;
  state.counters["fit_cpu_ms"] = fit.cpu_minutes * 60000.0;
}

void BM_Fit3a(benchmark::State& state) {
  run_fit(state, driver::Program::loom3a,
          shape_files(static_cast<std::size_t>(state.range(0))).fit_3a);
}

void BM_Fit3b(benchmark::State& state) {
  run_fit(state, driver::Program::loom3b,
          shape_files(static_cast<std::size_t>(state.range(0))).fit_3b);
}

void BM_DataStep(benchmark::State& state) {
  driver::RunRecord record;
  const driver::JobFileNames& names = shape_files(static_cast<std::size_t>(state.range(0))).data_step;
  {
    const loomkin::bench::ConsoleSilenced silenced;
    for (auto _ : state) driver::run_job(driver::Program::loom3a, names, record);
  }
  count_families(state, record);
}

void shapes(benchmark::internal::Benchmark* b) {
  b->DenseRange(0, static_cast<int>(kShapes.size()) - 1);
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  b->UseRealTime();
}

BENCHMARK(BM_Fit3a)->Apply(shapes);
BENCHMARK(BM_Fit3b)->Apply(shapes);
BENCHMARK(BM_DataStep)->Apply(shapes);

}  // namespace
