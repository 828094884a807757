#include "models/family_terms.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "host/console.h"
#include "host/stop.h"
#include "models/covariance_gradient.h"
#include "models/pd_inverse.h"

namespace loomkin::models {
namespace {

constexpr int kN = kMaxFamilyValues;
using FamilyMatrix = std::array<double, kN * kN>;

// What every family of one count vector shares at the point.
struct CountGroup {
  std::int32_t n = 0;
  bool positive_definite = true;
  double logdet = 0.0;
  std::array<int, kMaxFamilyValues> variable{};  // of each entry
  std::vector<double> inverse;                   // compact n x n, both triangles
  // The part of a family's gradient that does not depend on its values:
  // that of 0.5 ln det S.
  NormalModelGradient base{};
};

[[noreturn]] void stop_on_family(std::string_view label, std::int32_t family) {
  host::message(label, family);
  host::stop();
}

// The values of the family with counts `counts`, or a stop when they cannot
// be a family of the likelihood.
std::int32_t family_size(const std::int32_t* counts, std::int32_t family) {
  std::int32_t n = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    if (counts[v] < 0) stop_on_family("FUN: NEGATIVE COUNT OF VALUES IN FAMILY", family);
    n += counts[v];
    if (n > kMaxFamilyValues) stop_on_family("FUN: MORE THAN 30 VALUES IN FAMILY", family);
  }
  return n;
}

std::uint32_t key_of(const std::int32_t* counts) {
  std::uint32_t key = 0;
  for (int v = 0; v < kFamilyVariables; ++v)
    key |= static_cast<std::uint32_t>(counts[v]) << (5 * v);
  return key;
}

CountGroup make_group(const std::int32_t* counts,
                      std::int32_t n,
                      const NormalModel& model,
                      const CovarianceTable& table) {
  CountGroup g;
  g.n = n;
  g.variable = entry_variables(counts);
  FamilyMatrix sigma{}, inverse{}, vectors{};
  std::array<double, kN> eigenvalues{};
  fill_covariance(counts, n, table, Matrix{sigma.data(), kN});
  g.positive_definite = pd_inverse(ConstMatrix{sigma.data(), kN}, n, Matrix{inverse.data(), kN},
                                   Matrix{vectors.data(), kN}, eigenvalues, g.logdet) == 0;
  g.inverse.resize(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      g.inverse[static_cast<std::size_t>(j) * n + i] = inverse[j * kN + i];
  // d(0.5 ln det S)/dS = 0.5 S^-1.
  FamilyMatrix half{};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) half[j * kN + i] = 0.5 * inverse[j * kN + i];
  CovarianceTable sensitivity{};
  add_table_sensitivity(counts, n, ConstMatrix{half.data(), kN}, sensitivity);
  add_model_gradient(model, sensitivity, g.base);
  return g;
}

}  // namespace

void visit_family_terms(const FamilyData& data,
                        const NormalModel& model,
                        const FamilyTermVisitor& visit) {
  const CovarianceTable table = covariance_table(model);
  std::unordered_map<std::uint32_t, CountGroup> groups;
  std::array<double, kN> d{}, u{};
  FamilyMatrix outer{};
  NormalModelGradient gradient;
  FamilyTerm term;
  term.gradient = &gradient;
  std::size_t next = 0;
  const CountGroup* last = nullptr;  // unordered_map keeps its elements in place
  std::uint32_t last_key = 0;
  for (std::int32_t f = 0; f < data.families; ++f) {
    const std::int32_t* counts =
        data.counts.data() + static_cast<std::size_t>(f) * kFamilyVariables;
    const std::int32_t n = family_size(counts, f + 1);
    if (next + static_cast<std::size_t>(n) > data.values.size())
      stop_on_family("FUN: FAMILY VALUES RUN PAST THE FAMILY AREA IN FAMILY", f + 1);
    // Families of one count vector often follow each other.
    const std::uint32_t key = key_of(counts);
    if (!last || key != last_key) {
      auto [at, added] = groups.try_emplace(key);
      if (added) at->second = make_group(counts, n, model, table);
      last = &at->second;
      last_key = key;
    }
    const CountGroup& g = *last;

    for (int a = 0; a < n; ++a)
      d[a] = static_cast<double>(data.values[next + a]) - model.means[g.variable[a]];
    next += static_cast<std::size_t>(n);
    double q = 0.0;
    for (int a = 0; a < n; ++a) {
      const double* row = g.inverse.data() + static_cast<std::ptrdiff_t>(a) * n;
      double s = 0.0;
      for (int b = 0; b < n; ++b) s += row[b] * d[b];
      u[a] = s;
      q += d[a] * s;
    }

    // d(0.5 d' S^-1 d) = -(S^-1 d) by the means and -0.5 (S^-1 d)(S^-1 d)'
    // by S.
    gradient = g.base;
    for (int a = 0; a < n; ++a) gradient.means[g.variable[a]] -= u[a];
    for (int b = 0; b < n; ++b)
      for (int a = 0; a <= b; ++a) outer[b * kN + a] = -0.5 * u[a] * u[b];
    CovarianceTable sensitivity{};
    add_table_sensitivity(counts, n, ConstMatrix{outer.data(), kN}, sensitivity);
    add_model_gradient(model, sensitivity, gradient);

    term.family = f;
    term.values = n;
    term.d2 = q;
    term.minus_2_ln_l = q + g.logdet;
    term.positive_definite = g.positive_definite;
    visit(term);
  }
}

}  // namespace loomkin::models
