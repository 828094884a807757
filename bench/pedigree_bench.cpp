// Pedigrees: deriving the nuclear families of a 1,000,000-person pedigree
// held in memory (BM_DeriveNuclearFamilies), and the data step of the same
// families read from a pedigree file (BM_PedigreeDataStep) beside the data
// step of their role-coded CSV file (BM_RoleCodedCsvDataStep), persons or
// records per second as counters. The families: the simulator's, 0 to 5
// children, 8% of the values missing, written in shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/nuclear_families.h"
#include "models/family_simulator.h"

namespace {

namespace driver = loomkin::driver;
namespace models = loomkin::models;
namespace pedigree = loomkin::input::pedigree;

// Two parents and on average 2.5 children make 4.5 persons a family, and 222,000 x 4.5 = 999,000.
constexpr int kFamilies = 222000;  // about 1,000,000 persons

// One person as the pedigree file's texts. "0" stands for a parent not given, an empty spouse for
// no mate named, and "NA" for a missing ph or in.
struct Line {
  std::string fid, iid, pat, mat, sex, spouse, ph, in;
};

// Cuts a fixed column, counted from 0, and strips its blanks. A record that ends before `start`
// gives an empty text, since substr would throw beyond the end. For an all-blank column the first
// erase gets npos and clears the text; the second then erases from npos + 1 = 0, which is
// harmless.
std::string field(const std::string& record, std::size_t start, std::size_t width) {
  std::string f = record.size() > start ? record.substr(start, width) : "";
  f.erase(0, f.find_first_not_of(' '));
  f.erase(f.find_last_not_of(' ') + 1);
  return f;
}

struct Files {
  std::vector<Line> lines;  // the pedigree, shuffled
  driver::JobFileNames pedigree_step;
  driver::JobFileNames csv_step;
};

// Built once, on the first call, and shared by the benchmarks. Each calls it before its timing
// loop, so simulating and writing the files is not measured.
const Files& files() {
  static const Files made = [] {
    Files f;
    const auto dir = std::filesystem::temp_directory_path() / "loomkin-pedigree-bench";
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / "p").string();
    models::SimulationSettings settings;
    settings.families = kFamilies;
    settings.min_children = 0;
    settings.max_children = 5;
    settings.missing_rate = 0.08;
    settings.seed = 1989;
    {
      // The inner block closes the stream, so that the records are flushed before they are read
      // back below.
      std::ofstream data(stem + ".dat");
      models::simulate_families(models::default_parameters_3a(), settings, data);
    }
    std::ifstream data(stem + ".dat");
    std::ofstream csv(stem + ".csv");
    csv << "ID,PO,PH,IN\n";
    for (std::string record; std::getline(data, record);) {
      const std::string id = field(record, 0, 6), po = field(record, 7, 1);
      const std::string ph = field(record, 9, 12), in = field(record, 22, 12);
      csv << id << ',' << po << ',' << ph << ',' << in << '\n';
      // The number of lines so far is unique to each record, so children of different families
      // never share a name; the parents' names begin with "f" and cannot clash with these.
      const std::string person = "p" + std::to_string(f.lines.size());
      // The father names his mate, so that couples without children are kept.
      Line line{"f" + id, po == "1" ? "f" + id + "a" : po == "2" ? "f" + id + "b" : person,
                "0", "0", po == "1" ? "1" : po == "2" ? "2" : "0", po == "1" ? "f" + id + "b" : "",
                ph.empty() ? "NA" : ph, in.empty() ? "NA" : in};
      // Family 12's child gets f12a and f12b as parents, the very names that its records with po 1
      // and 2 were given.
      if (po == "3") {
        line.pat = "f" + id + "a";
        line.mat = "f" + id + "b";
      }
      f.lines.push_back(line);
    }
    // The fixed seed repeats the same order in every run. Only the pedigree is shuffled; the CSV
    // file keeps the families' records together as simulated.
    std::shuffle(f.lines.begin(), f.lines.end(), std::mt19937(7));
    std::ofstream ped(stem + ".ped.csv");
    ped << "FID,IID,PAT,MAT,SEX,SPOUSE,PH,IN\n";
    for (const Line& l : f.lines)
      ped << l.fid << ',' << l.iid << ',' << l.pat << ',' << l.mat << ',' << l.sex << ','
          << l.spouse << ',' << l.ph << ',' << l.in << '\n';
    // These temporary streams close at the end of their statements; `csv` and `ped` close when the
    // lambda returns, before any benchmark can open the files.
    std::ofstream(stem + "-ped.job") << "FM (PEDIGREE) ID PO PH IN\n<EOF>\n<EOF>\n";
    std::ofstream(stem + "-csv.job") << "FM (CSV) ID PO PH IN\n<EOF>\n<EOF>\n";
    f.pedigree_step = {stem + "-ped.job", stem + ".ped.csv", stem + "-ped.terse", "/dev/null"};
    f.csv_step = {stem + "-csv.job", stem + ".csv", stem + "-csv.terse", "/dev/null"};
    return f;
  }();
  return made;
}

void BM_DeriveNuclearFamilies(benchmark::State& state) {
  const std::vector<Line>& lines = files().lines;
  std::vector<pedigree::Person> persons;
  persons.reserve(lines.size());
  // Takes a reference because the view returned points into the caller's text. The lines are
  // static, so the views stay valid throughout the benchmark.
  auto parent = [](const std::string& iid) {
    return iid == "0" ? std::string_view() : std::string_view(iid);
  };
  for (const Line& l : lines)
    persons.push_back({l.fid, l.iid, parent(l.pat), parent(l.mat), *pedigree::sex_from_text(l.sex),
                       l.spouse});
  std::size_t families = 0;
  for (auto _ : state) {
    // The persons are prepared outside the loop, so the time is that of the derivation and of
    // destroying its result.
    const pedigree::Derivation d = pedigree::derive_nuclear_families(persons, 15);
    families = d.families.size();
    benchmark::DoNotOptimize(families);
  }
  state.counters["persons"] = static_cast<double>(persons.size());
  state.counters["families"] = static_cast<double>(families);
  // The count is that of one iteration; the library multiplies it by the iterations and divides by
  // the time. Ten iterations over 1,000,000 persons in 5 s give 2,000,000 per second.
  state.counters["persons_per_s"] = benchmark::Counter(static_cast<double>(persons.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

// The data step of `names`: `per` counts persons (the pedigree's lines) or
// records (the CSV file's) per second.
void run_data_step(benchmark::State& state, const driver::JobFileNames& names, bool persons) {
  // Outlives the loop because the counters are taken from it afterwards. Pass `persons` as true
  // only for a pedigree job: counts.pedigree is dereferenced then, and left alone otherwise.
  driver::RunRecord record;
  for (auto _ : state) driver::run_job(driver::Program::loom3a, names, record);
  const double read = persons ? static_cast<double>(record.data->counts.pedigree->counts.persons)
                              : static_cast<double>(record.data->counts.records);
  state.counters["families"] = record.data->families;
  state.counters[persons ? "persons_per_s" : "records_per_s"] =
      benchmark::Counter(read, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PedigreeDataStep(benchmark::State& state) {
  run_data_step(state, files().pedigree_step, true);
}

void BM_RoleCodedCsvDataStep(benchmark::State& state) {
  run_data_step(state, files().csv_step, false);
}

// Wall-clock time also covers waiting for the files, which CPU time would leave out, and the rates
// are computed from it.
void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK(BM_DeriveNuclearFamilies)->Apply(repeated);
BENCHMARK(BM_PedigreeDataStep)->Apply(repeated);
BENCHMARK(BM_RoleCodedCsvDataStep)->Apply(repeated);

}  // namespace
