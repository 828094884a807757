// The per-family goodness-of-fit lines of the prolix report, 200,000 of them
// to a scratch file: BM_FitLines as the report writes them (edited here and
// put straight into the unit's file), BM_FitLinesByLibf2c with one libf2c
// formatted write a line under the report's FORMAT, as it did before. Lines
// per second are a counter; the two files are the same, byte for byte (the
// tests show it on every kind of value).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/output_editing.h"
#include "io/record_io.h"

namespace {

namespace io = loomkin::io;

constexpr int kUnit = 61;
constexpr int kLines = 200000;

struct FitLine {
  std::int32_t family, n;
  double q, level;
};

const std::vector<FitLine>& fit_lines() {
  static const std::vector<FitLine> lines = [] {
    std::mt19937 random(1989);
    std::chi_squared_distribution<double> chi(6.0);
    std::vector<FitLine> all;
    for (int f = 1; f <= kLines; ++f)
      all.push_back({f, 2 + f % 5, chi(random), chi(random) / 6.0});
    return all;
  }();
  return lines;
}

template <class WriteLine>
void write_all(benchmark::State& state, WriteLine&& write_line) {
  const auto file = std::filesystem::temp_directory_path() / "loomkin-fit-lines-bench.plx";
  for (auto _ : state) {
    io::open(kUnit, file.string(), io::OpenStatus::unknown);
    io::write(kUnit, "(' GOODNESS OF FIT CHI SQUARES')");
    for (const FitLine& line : fit_lines()) write_line(line);
    io::close(kUnit);
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FitLines(benchmark::State& state) {
  write_all(state, [](const FitLine& f) {
    io::EditedLine line;
    line.blanks(11).integer(f.family, 6).blanks(10).fixed(f.q, 7, 2).text(" (").integer(f.n, 2);
    line.text(")").blanks(10).fixed(f.level, 7, 2);
    io::write_edited(kUnit, line);
  });
}

void BM_FitLinesByLibf2c(benchmark::State& state) {
  write_all(state, [](const FitLine& f) {
    io::write(kUnit, "(' ',10X,I6,10X,F7.2,' (',I2,')',10X,F7.2)", f.family, f.q, f.n, f.level);
  });
}

void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK(BM_FitLines)->Apply(timed);
BENCHMARK(BM_FitLinesByLibf2c)->Apply(timed);

}  // namespace
