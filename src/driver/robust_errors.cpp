/*
 * Groups the stored families by pedigree FID and computes a sandwich covariance from the scores
 * summed within each group. fid_clusters gives the grouping, robust_covariance reads it together
 * with the fitted analysis and its covariance matrix, and add_robust_errors stores the result and
 * may print it. The grouping and the diagnostics are matched by position alone, so the stored
 * families must keep their order between the two steps. Where the sandwich cannot be formed, the
 * record is left as it was.
 */
#include "driver/robust_errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include "driver/family_diagnostics.h"
#include "input/family_ids.h"
#include "io/fixed_field.h"
#include "io/record_io.h"
#include "models/shared_likelihood.h"

namespace loomkin::driver {
namespace {

// The nuclear family number a stored family's ID holds: its text, as the
// pedigree reader gives it; none for an ID a TX card has changed.
std::optional<std::size_t> family_number(const input::FamilyId& id) {
  // The whole text must be digits: "12" gives 12, while "12A", " 12" and a number too large for
  // size_t give none.
  if (id.text.empty()) return std::nullopt;
  std::size_t n = 0;
  const char* end = id.text.data() + id.text.size();
  const auto [at, error] = std::from_chars(id.text.data(), end, n);
  if (error != std::errc() || at != end) return std::nullopt;
  return n;
}

}  // namespace

std::optional<FamilyClusters> fid_clusters(const input::PedigreeSummary& pedigree) {
  const std::span<const input::FamilyId> ids = input::family_ids();
  FamilyClusters c;
  c.cluster_of.reserve(ids.size());
  std::unordered_map<std::string_view, std::size_t> cluster_of_fid;
  std::vector<std::size_t> families_in;
  for (const input::FamilyId& id : ids) {
    const std::optional<std::size_t> n = family_number(id);
    // Family numbers start at 1. One ID that does not fit gives up the whole grouping, since a
    // partial one would shift the positions of later families.
    if (!n || *n < 1 || *n > pedigree.families.size()) return std::nullopt;
    // The map's size is taken before the insertion, so new FIDs are numbered 0, 1, 2 as they
    // appear. Families with FIDs X, Y, X give cluster_of 0, 1, 0, two clusters, and shared set by
    // the second X.
    const auto [at, added] =
        cluster_of_fid.try_emplace(pedigree.families[*n - 1].fid, cluster_of_fid.size());
    if (added) families_in.push_back(0);
    if (++families_in[at->second] > 1) c.shared = true;
    c.cluster_of.push_back(at->second);
  }
  c.clusters = cluster_of_fid.size();
  return c;
}

std::vector<double> robust_covariance(Program program,
                                      const AnalysisRecord& analysis,
                                      const FamilyClusters& clusters) {
  if (!analysis.fit || analysis.fit->vcov_parameters.empty()) return {};
  // This compares counts only; that the families are the same ones in the same order is up to the
  // caller.
  if (static_cast<std::size_t>(models::family_area_data().families) != clusters.cluster_of.size())
    return {};
  const FitRecord& fit = *analysis.fit;
  const std::size_t p = fit.vcov_parameters.size();
  // The score of each FID: the sum of its families' scores.
  std::vector<double> scores(clusters.clusters * p, 0.0);
  std::size_t family = 0;
  // The counter relies on one call per family in storage order, and on f.score following the order
  // of vcov_parameters.
  family_diagnostics(program, analysis, [&](const FamilyDiagnostic&, const FamilyInfluence& f) {
    double* s = scores.data() + clusters.cluster_of[family++] * p;
    for (std::size_t k = 0; k < p; ++k) s[k] += f.score[k];
  });
  // B = sum over FIDs of s s', then V B V.
  std::vector<double> meat(p * p, 0.0);
  // Summing before the product keeps the cross terms between families of one FID. With one
  // parameter and scores 1 and 2 in the same FID, B is 3 * 3 = 9, not 1 + 4 = 5; with V = 0.5 the
  // robust variance is 0.5 * 9 * 0.5 = 2.25, a standard error of 1.5.
  for (std::size_t c = 0; c < clusters.clusters; ++c) {
    const double* s = scores.data() + c * p;
    for (std::size_t r = 0; r < p; ++r)
      for (std::size_t k = 0; k < p; ++k) meat[r * p + k] += s[r] * s[k];
  }
  const std::vector<double>& v = fit.vcov;
  std::vector<double> half(p * p, 0.0), robust(p * p, 0.0);
  // half is V B; the next loops multiply it by V from the right.
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < p; ++k) half[r * p + k] += v[r * p + j] * meat[j * p + k];
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < p; ++k) robust[r * p + k] += half[r * p + j] * v[j * p + k];
  // Exactly symmetric, as the record shows it.
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t k = 0; k < r; ++k)
      robust[r * p + k] = robust[k * p + r] = 0.5 * (robust[r * p + k] + robust[k * p + r]);
  return robust;
}

namespace {

void write_robust_table(int unit, const AnalysisRecord& analysis) {
  constexpr const char* kLine = "(1X,A9,3A20,A15)";
  io::write(unit, "(/,A,/,A,/,A)",
            " STANDARD ERRORS ROBUST TO THE CLUSTERING OF THE NUCLEAR FAMILIES BY FID",
            " (A SANDWICH FROM THE SCORES OF THE FAMILIES OF EACH OF " +
                std::to_string(analysis.fit->robust_clusters) + " FIDS;",
            " THE MODEL'S STANDARD ERRORS TAKE THE FAMILIES AS INDEPENDENT)");
  io::write(unit, kLine, "PARAMETER", "ESTIMATE", "STANDARD ERROR", "ROBUST S.E.",
            "ROBUST/MODEL");
  // The rule spans the columns after the leading blank: 9 + 3 * 20 + 15 = 84.
  io::write(unit, "(' ',84('-'))");
  for (const ParameterRecord& p : analysis.parameters) {
    if (!p.se_robust || !p.standard_error || !p.estimate) continue;
    // A model standard error of zero leaves the ratio blank instead of dividing by it.
    const std::string ratio = *p.standard_error > 0.0
                                  ? io::fixed_field(*p.se_robust / *p.standard_error, 15, 3)
                                  : std::string();
    std::string name = p.name;
    // Padded or cut to the nine columns of A9, so that short names start at the left edge.
    name.resize(9, ' ');
    io::write(unit, kLine, name, io::fixed_field(*p.estimate, 20, 5),
              io::fixed_field(*p.standard_error, 20, 5), io::fixed_field(*p.se_robust, 20, 5),
              ratio);
  }
}

}  // namespace

void add_robust_errors(Program program,
                       const FamilyClusters& clusters,
                       AnalysisRecord& analysis,
                       int terse_unit) {
  std::vector<double> robust = robust_covariance(program, analysis, clusters);
  if (robust.empty()) return;
  FitRecord& fit = *analysis.fit;
  const std::size_t p = fit.vcov_parameters.size();
  // Matching goes by name, so a parameter absent from vcov_parameters keeps its se_robust
  // unchanged. Rounding can leave a tiny negative diagonal, and the floor at zero keeps the square
  // root from giving NaN.
  for (ParameterRecord& parameter : analysis.parameters) {
    if (!parameter.standard_error) continue;
    for (std::size_t k = 0; k < p; ++k)
      if (fit.vcov_parameters[k] == parameter.name)
        parameter.se_robust = std::sqrt(std::max(robust[k * p + k], 0.0));
  }
  // The matrix is moved only after the loop above has read its diagonal.
  fit.vcov_robust = std::move(robust);
  // Set before the table is written, because its heading prints this count.
  fit.robust_clusters = static_cast<int>(clusters.clusters);
  if (clusters.shared) write_robust_table(terse_unit, analysis);
}

}  // namespace loomkin::driver
