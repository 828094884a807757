/*
 * Prints the statistics as fixed-column text on a unit: first one row per statistic, then two
 * triangular tables whose rows are cut from column-major matrices. The same labels head columns
 * and rows, so their order must match the variable order of the statistics.
 */
#include "models/family_summary.h"

#include <string_view>

#include "io/fixed_field.h"
#include "io/record_io.h"

namespace loomkin::models {
namespace {

// Two characters per variable: label(2) starts at offset 4 and gives PM.
constexpr std::string_view kLabels = "PFIFPMIMPCIC";

std::string_view label(int v) { return kLabels.substr(2 * static_cast<std::size_t>(v), 2); }

// Row b of a lower-triangular table: entries (1, b) .. (b, b) of a
// column-major 6 x 6 matrix, which is column b.
template <class T>
std::span<const T> column_to_diagonal(std::span<const T> matrix, int b) {
  // For b = 2 this takes elements 12 to 14. Entries below the diagonal, merlin's paired
  // correlations, are never printed.
  return matrix.subspan(static_cast<std::size_t>(b) * kSummaryVariables,
                        static_cast<std::size_t>(b) + 1);
}

std::array<std::string_view, kSummaryVariables> labels() {
  std::array<std::string_view, kSummaryVariables> all;
  for (int v = 0; v < kSummaryVariables; ++v) all[v] = label(v);
  return all;
}

}  // namespace

void write_family_summary(int unit, const SummaryStatistics& s) {
  // 9X,A3,1X fills 13 columns, matching the A13 and I13 fields below.
  io::write(unit, "(/,/,' ','          ',6(9X,A3,1X))", labels());
  io::write(unit, "(/,' ','MEAN:     ',6A13)", io::fixed_fields(s.mean, 13, 5));
  io::write(unit, "(/,' ','VARIANCE: ',6A13)", io::fixed_fields(s.variance, 13, 5));
  io::write(unit, "(/,' ','NO. OBS.: ',6I13)", s.observations);
  io::write(unit, "(/,' ','MAX / FAM:',6I13)", s.max_per_family);

  io::write(unit, "(/,/,' ',17X,19X,'APPROXIMATE CORRELATIONS')");
  io::write(unit, "(/,' ',17X,3X,6(6X,A3,1X))", labels());
  for (int b = 0; b < kSummaryVariables; ++b)
    io::write(unit, "(/,' ',17X,A3,6F10.5)", label(b), column_to_diagonal<double>(s.r, b));

  io::write(unit, "(/,/,' ',17X,19X,'APPROXIMATE SAMPLE SIZES')");
  // 7X,A3 fills ten columns, matching I10.
  io::write(unit, "(/,' ',17X,3X,6(7X,A3))", labels());
  for (int b = 0; b < kSummaryVariables; ++b)
    io::write(unit, "(/,' ',17X,A3,6I10)", label(b), column_to_diagonal<std::int32_t>(s.n, b));
}

}  // namespace loomkin::models
