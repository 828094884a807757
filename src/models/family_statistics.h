// Statistics of variables stored per family (merlin): means, variances,
// counts, intraclass correlations, family-mean correlations and correlations
// of values paired by their position in the family.
#pragma once

#include <cstdint>
#include <span>

namespace loomkin::models {

// Families as the family data area holds them: counts(v, f) at
// counts[f * ldn + v] (0-based), values family after family, variable after
// variable.
struct FamilyValues {
  int variables = 0;  // NV
  int families = 0;   // NFAM
  std::span<const std::int32_t> counts;
  int ldn = 0;
  std::span<const float> values;
};

// Where the statistics go. r and n are (ldr, variables) column-major:
// diagonal = intraclass, upper = family-mean (or paired, for variables that
// never have two values in a family), lower = paired correlations, with
// their sample sizes in n.
struct FamilyStatistics {
  std::span<double> mean;
  std::span<double> variance;  // divisor = number of values
  std::span<std::int32_t> observations;
  std::span<std::int32_t> max_per_family;
  std::span<double> r;
  std::span<std::int32_t> n;
  int ldr = 0;
};

// Number of values the counts describe; stops the run on inconsistent
// dimensions or a negative count.
std::size_t described_values(const FamilyValues& data);

// With `standardized` not empty, it receives every value of data.values in
// the same place, less its variable's mean and over its standard deviation
// (it may be data.values' own storage); it must hold as many values.
void merlin(const FamilyValues& data,
            const FamilyStatistics& out,
            std::span<float> standardized = {});

}  // namespace loomkin::models
