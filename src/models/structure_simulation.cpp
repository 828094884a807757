/*
 * Draws one simulated family per count vector and writes it as fixed-column records. For each
 * family the model's covariance matrix is filled and factored, independent normals are turned into
 * correlated values, and these are split into father, mother and child lines. Blank fields stand
 * for missing values, and the ID 999 is passed over by numbering from 1000 instead.
 */
#include "models/structure_simulation.h"

#include <array>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

#include "linalg/cholesky.h"
#include "models/family_likelihood.h"

namespace loomkin::models {
namespace {

// A value field of the record: 20 columns, blank when missing.
void write_field(std::ostream& out, const double* value) {
  // A field takes 21 characters and the terminating null, so 32 leaves room.
  char field[32];
  if (value == nullptr)
    std::snprintf(field, sizeof field, " %20s", "");
  else
    std::snprintf(field, sizeof field, " %20.12E", *value);
  out << field;
}

void write_member(
    std::ostream& out, int id, int position, const double* phenotype, const double* index) {
  if (phenotype == nullptr && index == nullptr) return;
  char head[16];
  std::snprintf(head, sizeof head, "%8d %1d", id, position);
  out << head;
  write_field(out, phenotype);
  write_field(out, index);
  out << '\n';
}

}  // namespace

void simulate_with_structure(const NormalModel& model,
                             std::span<const std::int32_t> counts,
                             SimulationRandom& random,
                             std::ostream& data) {
  const CovarianceTable table = covariance_table(model);
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> sigma{};
  std::array<double, kMaxFamilyValues> z{}, x{};
  // Integer division: trailing counts that do not make up a full six are ignored.
  const std::size_t families = counts.size() / kFamilyVariables;
  for (std::size_t f = 0; f < families; ++f) {
    const std::int32_t* c = counts.data() + kFamilyVariables * f;
    int n = 0;
    for (int v = 0; v < kFamilyVariables; ++v) n += c[v];
    // An empty family draws no random numbers and writes nothing, yet its number is used up,
    // leaving a gap in the IDs.
    if (n == 0) continue;
    fill_covariance(c, n, table, Matrix{sigma.data(), kMaxFamilyValues});
    double logdet = 0.0;
    // On a throw, the records of earlier families are already in `data`.
    if (linalg::chlsky(Matrix{sigma.data(), kMaxFamilyValues}, n, logdet) != 0)
      throw std::invalid_argument("the fitted model gives family " + std::to_string(f + 1) +
                                  " a covariance matrix that is not positive definite");
    // x = mu + U'z, U upper triangular with 1/U(j,j) on the diagonal.
    const std::array<int, kMaxFamilyValues> variable = entry_variables(c);
    for (int i = 0; i < n; ++i) z[static_cast<std::size_t>(i)] = random.normal();
    for (int i = 0; i < n; ++i) {
      const auto at = [&](int a, int b) {
        return sigma[static_cast<std::size_t>(b * kMaxFamilyValues + a)];
      };
      double sum = model.means[static_cast<std::size_t>(variable[static_cast<std::size_t>(i)])];
      for (int k = 0; k < i; ++k) sum += at(k, i) * z[static_cast<std::size_t>(k)];
      // The diagonal holds reciprocals, hence the division. For S = (4, 2; 2, 5), U has 2 and 2 on
      // its diagonal and 1 above, so x0 = mu0 + 2 z0 and x1 = mu1 + z0 + 2 z1, with variances 4
      // and 5 and covariance 2.
      sum += z[static_cast<std::size_t>(i)] / at(i, i);
      x[static_cast<std::size_t>(i)] = sum;
    }
    // 999 is the missing-value code of a field: no family has it as its ID.
    const int id =
        static_cast<int>(f) + 1 < 999 ? static_cast<int>(f) + 1 : static_cast<int>(f) + 2;
    std::array<const double*, kFamilyVariables> first{};
    std::size_t next = 0;
    // The values lie variable by variable. Counts 1, 1, 0, 1, 2, 3 put the children's phenotypes
    // at x[3] and their indices at x[5]; the absent third variable gets a null pointer.
    for (int v = 0; v < kFamilyVariables; ++v) {
      first[static_cast<std::size_t>(v)] = c[v] > 0 ? &x[next] : nullptr;
      next += static_cast<std::size_t>(c[v]);
    }
    write_member(data, id, 1, first[0], first[1]);
    write_member(data, id, 2, first[2], first[3]);
    // With counts 2 and 3 this writes three child records, the last with a blank phenotype.
    for (int k = 0; k < std::max(c[4], c[5]); ++k)
      write_member(data, id, 3, k < c[4] ? first[4] + k : nullptr,
                   k < c[5] ? first[5] + k : nullptr);
  }
}

}  // namespace loomkin::models
