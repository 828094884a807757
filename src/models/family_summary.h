// The family summary of the terse report: per variable the mean, variance,
// number of values and largest count per family, then the approximate
// correlations and their sample sizes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "input/family_assembly.h"

namespace loomkin::models {

inline constexpr int kSummaryVariables = input::kFamilyVariables;

// The statistics of the six family variables; r and n are 6 x 6
// column-major, as merlin leaves them.
struct SummaryStatistics {
  std::array<double, kSummaryVariables> mean{};
  std::array<double, kSummaryVariables> variance{};
  std::array<std::int32_t, kSummaryVariables> observations{};
  std::array<std::int32_t, kSummaryVariables> max_per_family{};
  std::span<const double, kSummaryVariables * kSummaryVariables> r;
  std::array<std::int32_t, kSummaryVariables * kSummaryVariables> n{};
};

void write_family_summary(int unit, const SummaryStatistics& statistics);

}  // namespace loomkin::models
