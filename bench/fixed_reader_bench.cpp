// The reader of data files in fixed columns, record by record: the bench's
// file of 200,000 simulated families (0 to 5 children, 8% of the values
// missing, about 900,000 records) under the blank-check format the FM card
// (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) gives, each record's four fields split
// into their texts and converted. BM_FixedRecords reads in blocks and edits
// the fields itself; BM_FixedRecordsByLibf2c makes one libf2c read a record
// and one internal read a field, as the reader did before. Records per second
// are a counter. BM_Decimals converts the fields' decimal texts with the C++
// library's from_chars and with fast_float's, the conversions compared.
#include <benchmark/benchmark.h>

#include <fast_float/fast_float.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/fixed_records.h"
#include "io/input_editing.h"
#include "io/record_io.h"
#include "models/family_simulator.h"

namespace {

namespace io = loomkin::io;
namespace models = loomkin::models;

constexpr int kUnit = 60;
constexpr std::size_t kItemWidth = 20;
constexpr std::string_view kBlankCheck = "(A6  ,1X,A1  ,1X,A12  ,1X,A12  )";
constexpr std::array<int, 4> kWidths = {6, 1, 12, 12}, kDecimals = {0, 0, 5, 5};
constexpr std::array<std::string_view, 4> kConversions = {"(F6.0)", "(F1.0)", "(F12.5)",
                                                          "(F12.5)"};

const std::string& data_file() {
  static const std::string name = [] {
    const auto dir = std::filesystem::temp_directory_path() / "loomkin-fixed-reader-bench";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "families.dat").string();
    models::SimulationSettings settings;
    settings.families = 200000;
    settings.min_children = 0;
    settings.max_children = 5;
    settings.missing_rate = 0.08;
    settings.seed = 1989;
    std::ofstream data(file);
    models::simulate_families(models::default_parameters_3a(), settings, data);
    return file;
  }();
  return name;
}

bool blank(const std::array<char, kItemWidth>& text) {
  return text.front() == ' ' && std::string_view(text.data(), text.size()).find_first_not_of(' ') ==
                                    std::string_view::npos;
}

// Reads the whole file with `read_record` and `convert`, the records per
// second and the sum of the values (kept, so that no work is dropped).
template <class Open, class ReadRecord, class Convert>
void read_all(benchmark::State& state, Open&& open, ReadRecord&& read_record, Convert&& convert) {
  std::array<std::array<char, kItemWidth>, 4> texts;
  const std::array<io::CharField, 4> items = {texts[0], texts[1], texts[2], texts[3]};
  long records = 0;
  double sum = 0.0;
  for (auto _ : state) {
    io::open(kUnit, data_file(), io::OpenStatus::old_file);
    auto reader = open();
    records = 0;
    while (read_record(reader, std::span<const io::CharField>(items)) == io::ReadOutcome::record) {
      ++records;
      for (std::size_t f = 0; f < items.size(); ++f)
        if (!blank(texts[f])) sum += convert(f, texts[f]);
    }
    io::close(kUnit);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["records"] = static_cast<double>(records);
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FixedRecords(benchmark::State& state) {
  read_all(
      state, [] { return *io::FixedRecordReader::open(kUnit, kBlankCheck, 4, kItemWidth); },
      [](io::FixedRecordReader& reader, std::span<const io::CharField> items) {
        bool inside = false;
        return reader.next(items, inside);
      },
      [](std::size_t f, const std::array<char, kItemWidth>& text) {
        return *io::edit_f_input(std::string_view(text.data(), kWidths[f]), kDecimals[f]);
      });
}

void BM_FixedRecordsByLibf2c(benchmark::State& state) {
  read_all(
      state, [] { return 0; },
      [](int, std::span<const io::CharField> items) {
        bool inside = false;
        return io::read_record_or_error(kUnit, kBlankCheck, inside, items);
      },
      [](std::size_t f, const std::array<char, kItemWidth>& text) {
        double value = 0.0;
        io::read_internal(std::string_view(text.data(), text.size()), kConversions[f], value);
        return value;
      });
}

// The phenotype fields' texts, blanks dropped.
const std::vector<std::string>& decimal_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    std::ifstream data(data_file());
    for (std::string line; std::getline(data, line) && all.size() < 500000;) {
      if (line.size() < 21) continue;
      std::string field = line.substr(9, 12);
      field.erase(0, field.find_first_not_of(' '));
      if (!field.empty()) all.push_back(field);
    }
    return all;
  }();
  return texts;
}

template <class Convert>
void convert_all(benchmark::State& state, Convert&& convert) {
  const std::vector<std::string>& texts = decimal_texts();
  double sum = 0.0;
  for (auto _ : state)
    for (const std::string& text : texts) sum += convert(text);
  benchmark::DoNotOptimize(sum);
  state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(texts.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecimalsByFromChars(benchmark::State& state) {
  convert_all(state, [](const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  });
}

void BM_DecimalsByFastFloat(benchmark::State& state) {
  convert_all(state, [](const std::string& text) {
    double value = 0.0;
    fast_float::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  });
}

void BM_DecimalsByEditing(benchmark::State& state) {
  convert_all(state, [](const std::string& text) { return *io::edit_f_input(text, 5); });
}

void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK(BM_FixedRecords)->Apply(timed);
BENCHMARK(BM_FixedRecordsByLibf2c)->Apply(timed);
BENCHMARK(BM_DecimalsByFromChars)->Apply(timed);
BENCHMARK(BM_DecimalsByFastFloat)->Apply(timed);
BENCHMARK(BM_DecimalsByEditing)->Apply(timed);

}  // namespace
