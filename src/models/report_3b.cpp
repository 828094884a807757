/*
 * Prints the model's results as fixed-width text: first the parameters in three blocks, each with
 * estimates, scores, standard errors and a line marking parameters held at a bound, then the
 * expected correlations as a triangle. The spans of parameter values run parallel to the names and
 * are cut with the same offsets, so each must be at least as long as the names.
 */
#include "models/report_3b.h"

#include <algorithm>
#include <array>

#include "io/record_io.h"

namespace loomkin::models {
namespace {

constexpr int kMeansAndVariances = 12;
constexpr int kColumnWidth = 9;  // 4X,A3,2X and F9.5
constexpr std::array<std::string_view, 6> kVariableLabels = {"PF ", "IF ", "PM ", "IM ", "PC ",
                                                             "IC "};

// The parameter was iterated before the fit (1) and came back fixed (0); one that was 0 from the
// start is not marked.
bool set_at_bound(std::span<const std::int32_t> itp, std::span<const std::int32_t> itpsav,
                  std::size_t i) {
  return itp[i] == 0 && itpsav[i] == 1;
}

// A "(AT BOUND)" line for each line of a block that has such parameters:
// each one's name in its column, blanks in the others.
void write_at_bound_line(int iut,
                         std::span<const std::string_view> names,
                         std::span<const std::int32_t> itp,
                         std::span<const std::int32_t> itpsav) {
  // Twelve names per line matches the repeat count in the parameter formats, so the marks fall
  // under the right columns.
  for (std::size_t first = 0; first < names.size(); first += 12) {
    std::array<char, 12 * kColumnWidth> line;
    line.fill(' ');
    const std::size_t count = std::min<std::size_t>(12, names.size() - first);
    for (std::size_t k = 0; k < count; ++k) {
      if (!set_at_bound(itp, itpsav, first + k)) continue;
      const std::string_view name = names[first + k];
      // The 4 skips the blanks of 4X: the third name of a line (k = 2) starts at offset 22.
      std::copy(name.begin(), name.end(),
                line.begin() + static_cast<std::ptrdiff_t>(k * kColumnWidth + 4));
    }
    const std::string_view text(line.data(), count * kColumnWidth);
    if (text.find_first_not_of(' ') == std::string_view::npos) continue;
    io::write(iut, "(' (AT BOUND)',A)", text.substr(0, text.find_last_not_of(' ') + 1));
  }
}

}  // namespace

void write_parameter_blocks_3b(int iut,
                               std::span<const std::string_view> names,
                               std::span<const double> xall,
                               std::span<const double> u,
                               std::span<const double> se,
                               std::span<const std::int32_t> itp,
                               std::span<const std::int32_t> itpsav) {
  const std::size_t nall = names.size();
  const std::size_t k = nall - kMeansAndVariances;
  // The paths are halved and the last twelve form their own block: 26 names give 0-7, 7-14 and
  // 14-26. Fewer than twelve names would make the unsigned k wrap.
  const std::size_t bounds[4] = {0, k / 2, k, nall};
  for (int b = 0; b < 3; ++b) {
    const std::size_t first = bounds[b], count = bounds[b + 1] - first;
    io::write(iut, "(/,(' PARAMETER:',12(4X,A3,2X)))", names.subspan(first, count));
    io::write(iut, "((' ESTIMATES:',12F9.5))", xall.subspan(first, count));
    io::write(iut, "((' U-SCORES :',12F9.5))", u.subspan(first, count));
    io::write(iut, "((' S.E.     :',12F9.5))", se.subspan(first, count));
    write_at_bound_line(iut, names.subspan(first, count), itp.subspan(first, count),
                        itpsav.subspan(first, count));
  }
}

void write_expected_correlations(int iut, std::span<double, 36> cordat) {
  auto at = [&](int i, int j) -> double& { return cordat[static_cast<std::size_t>(6 * j + i)]; };
  // This writes into the caller's matrix, because set_correlations_3b leaves these four diagonal
  // entries 0.
  for (int v = 0; v < 4; ++v) at(v, v) = 1.0;
  io::write(iut, "(/,/,' ',17X,19X,'CORRELATION ESTIMATES')");
  io::write(iut, "(/,' ',17X,2X,6(6X,A3,1X))", kVariableLabels);
  for (int b = 0; b < 6; ++b) {
    // Column b from row 0 to b is contiguous in column-major storage, so it prints as one row of
    // the triangle.
    io::write(iut, "(/,' ',17X,A2,6F10.5)", kVariableLabels[static_cast<std::size_t>(b)],
              cordat.subspan(static_cast<std::size_t>(6 * b), static_cast<std::size_t>(b + 1)));
  }
  // This entry lies below the diagonal, where the triangle above does not reach.
  io::write(iut, "(/,/,' ',17X,'     SIBLING PHENOTYPE -VS- SELF-INDEX CORRELATION =',F10.5)",
            at(5, 4));
}

}  // namespace loomkin::models
