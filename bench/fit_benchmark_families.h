// The data of the whole-fit benchmarks: the largest simulated data the family
// area holds, 2,000 families of three children drawn from model 3A (20,000
// values), 2% of them missing, read through the data description like any
// job's data, into the family area once. The terse and prolix units of the
// fits go to /dev/null.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "fit/model_fit.h"
#include "loomkin/input.h"
#include "models/family_simulator.h"
#include "support/simulated_fit.h"

namespace loomkin::bench {

inline constexpr int kFitTerseUnit = 52;
inline constexpr int kFitProlixUnit = 53;

inline void load_fit_benchmark_families() {
  static const bool loaded = [] {
    models::SimulationSettings settings;
    settings.families = 2000;
    settings.min_children = settings.max_children = 3;
    settings.missing_rate = 0.02;
    settings.seed = 1989;
    test::load_simulated_families(std::filesystem::temp_directory_path() / "loomkin-fit-bench",
                                  settings);
    test::open_discarded_reports(kFitTerseUnit, kFitProlixUnit);
    return true;
  }();
  (void)loaded;
}

// The options of an analysis with the defaults of the analysis cards, its
// trace off, on the benchmark's units, for model number `ifun`.
inline fit::ModelFitOptions fit_benchmark_options(std::int32_t ifun, std::int32_t inlc) {
  return test::card_default_options(ifun, inlc, kFitTerseUnit, kFitProlixUnit);
}

// The families and values of the family area, as counters of `state`.
inline void count_family_area(benchmark::State& state) {
  state.counters["families"] = famdat_.nfam;
  int values = 0;
  for (int f = 0; f < famdat_.nfam; ++f)
    for (int v = 0; v < 6; ++v) values += famdat_.nfv[f][v];
  state.counters["values"] = values;
}

}  // namespace loomkin::bench
