// Whole LOOM-3A jobs through the C++ API on 2,000, 20,000 and 100,000
// simulated families of 0 to 5 children, 8% of the values missing: the job
// with its one analysis estimating all 30 parameters (BM_WholeRun3a), and
// the same job without the analysis (BM_DataStep: the job file, the data
// file read and assembled, the family summary), so that the fit and its
// report take the difference. The data step's records per second are a
// counter; BM_CsvDataStep is the data step on the same data as a CSV file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "driver/entry_points.h"
#include "models/family_simulator.h"

namespace {

namespace driver = loomkin::driver;
namespace models = loomkin::models;

struct WholeRunFiles {
  driver::JobFileNames with_analysis;
  driver::JobFileNames data_step_only;
  driver::JobFileNames csv_data_step;
};

// The fields of a kSimulatedFormat record, blanks around them dropped.
std::string csv_line(const std::string& record) {
  constexpr std::size_t kStart[] = {0, 7, 9, 22}, kWidth[] = {6, 1, 12, 12};
  std::string line;
  for (std::size_t f = 0; f < 4; ++f) {
    std::string field = record.size() > kStart[f] ? record.substr(kStart[f], kWidth[f]) : "";
    field.erase(0, field.find_first_not_of(' '));
    field.erase(field.find_last_not_of(' ') + 1);
    line += (f == 0 ? "" : ",") + field;
  }
  return line;
}

// The files of `families` families, written once.
const WholeRunFiles& whole_run_files(int families) {
  static std::map<int, WholeRunFiles> made;
  if (auto found = made.find(families); found != made.end()) return found->second;
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-whole-run-bench";
  std::filesystem::create_directories(dir);
  const std::string stem = (dir / ("f" + std::to_string(families))).string();
  models::SimulationSettings settings;
  settings.families = families;
  settings.min_children = 0;
  settings.max_children = 5;
  settings.missing_rate = 0.08;
  settings.seed = 1989;
  {
    std::ofstream data(stem + ".dat");
    models::simulate_families(models::default_parameters_3a(), settings, data);
    std::ofstream job(stem + ".job");
    models::write_simulation_job(settings, job);
    std::ofstream data_step(stem + "-data.job");
    data_step << "FM " << models::kSimulatedFormat << " ID PO PH IN\n<EOF>\n<EOF>\n";
    std::ofstream csv_step(stem + "-csv.job");
    csv_step << "FM (CSV) ID PO PH IN\n<EOF>\n<EOF>\n";
  }
  {
    std::ifstream data(stem + ".dat");
    std::ofstream csv(stem + ".csv");
    csv << "ID,PO,PH,IN\n";
    for (std::string record; std::getline(data, record);) csv << csv_line(record) << "\n";
  }
  WholeRunFiles files{{stem + ".job", stem + ".dat", stem + ".terse", stem + ".prolix"},
                      {stem + "-data.job", stem + ".dat", stem + "-data.terse", "/dev/null"},
                      {stem + "-csv.job", stem + ".csv", stem + "-csv.terse", "/dev/null"}};
  return made.emplace(families, files).first->second;
}

// Runs the job of `names` in the benchmark's loop, with its families and
// records as counters; the record of the last run.
driver::RunRecord run_jobs(benchmark::State& state, const driver::JobFileNames& names) {
  driver::RunRecord record;
  for (auto _ : state) driver::run_job(driver::Program::loom3a, names, record);
  state.counters["families"] = record.data->families;
  state.counters["records"] = record.data->counts.records;
  return record;
}

// The data step of `names` with its records per second.
void run_data_step(benchmark::State& state, const driver::JobFileNames& names) {
  const driver::RunRecord record = run_jobs(state, names);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(record.data->counts.records),
                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DataStep(benchmark::State& state) {
  run_data_step(state, whole_run_files(static_cast<int>(state.range(0))).data_step_only);
}

void BM_CsvDataStep(benchmark::State& state) {
  run_data_step(state, whole_run_files(static_cast<int>(state.range(0))).csv_data_step);
}

void BM_WholeRun3a(benchmark::State& state) {
  const WholeRunFiles& files = whole_run_files(static_cast<int>(state.range(0)));
  const driver::RunRecord record = run_jobs(state, files.with_analysis);
  state.counters["analyses"] = static_cast<double>(record.analyses.size());
}

void whole_run_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(2000)->Arg(20000)->Arg(100000);
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  b->UseRealTime();
}

BENCHMARK(BM_DataStep)->Apply(whole_run_sizes);
BENCHMARK(BM_CsvDataStep)->Apply(whole_run_sizes);
BENCHMARK(BM_WholeRun3a)->Apply(whole_run_sizes);

}  // namespace
