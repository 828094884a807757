// Reading every analysis of a section of analysis cards, as the programs do
// before each fit, with the default estimates of the parameter tables.
#pragma once

#include <array>
#include <cstdint>

#include "input/model_input.h"
#include "input/parameter_tables.h"

namespace loomkin::fuzz {

// Guards the run time of one input: a section rarely holds more analyses.
inline constexpr int kMaxAnalyses = 64;

// Reads the analyses of model 3A from the job unit's position on.
inline void read_analyses_3a(const input::AnalysisUnits& units) {
  const input::ModelParameters& table = input::model3a_parameters();
  std::array<std::int32_t, input::kModel3aParameters> itp{};
  input::AnalysisOptions options{};
  input::start_model3a_job();
  const input::AnalysisVectors vectors{table.names, table.initial, input::model3a_xall(), itp};
  for (int i = 0; i < kMaxAnalyses; ++i)
    if (input::input3a(units, vectors, options) != input::ModelInputStatus::ready) return;
}

// Reads the analyses of model 3B from the job unit's position on.
inline void read_analyses_3b(const input::AnalysisUnits& units) {
  const input::ModelParameters& table = input::model3b_parameters();
  std::array<double, input::kModel3bParameters> xall{};
  std::array<std::int32_t, input::kModel3bParameters> itp{};
  input::AnalysisOptions options{};
  input::start_model3b_job(table.initial, xall);
  const input::AnalysisVectors vectors{table.names, table.initial, xall, itp};
  for (int i = 0; i < kMaxAnalyses; ++i)
    if (input::input3b(units, vectors, options) != input::ModelInputStatus::ready) return;
}

}  // namespace loomkin::fuzz
