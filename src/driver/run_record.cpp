#include "driver/run_record.h"

#include <cstdlib>
#include <variant>

#include "models/chi_square.h"
#include "models/fit_indices.h"

namespace loomkin::driver {
namespace {

// A parameter's value as the cards tie it: the free parameter it follows
// (its index) or the value it is fixed at.
using Tie = std::variant<std::size_t, double>;

bool free_in(const AnalysisRecord& a, std::size_t i) {
  const ParameterStatus s = a.parameters[i].status;
  return s == ParameterStatus::estimated || s == ParameterStatus::at_bound;
}

std::size_t index_of(const AnalysisRecord& a, const std::string& name) {
  for (std::size_t i = 0; i < a.parameters.size(); ++i)
    if (a.parameters[i].name == name) return i;
  return a.parameters.size();
}

// Follows the chain of equalities of parameter i; a chain that leaves the
// table or runs in a circle ties the parameter to itself.
Tie tie_of(const AnalysisRecord& a, std::size_t i) {
  std::size_t at = i;
  for (std::size_t steps = 0; steps <= a.parameters.size(); ++steps) {
    const ParameterRecord& p = a.parameters[at];
    if (free_in(a, at)) return at;
    if (p.status == ParameterStatus::fixed) return p.estimate.value_or(p.start);
    const std::size_t next = index_of(a, p.equal_to);
    if (next == a.parameters.size()) break;
    at = next;
  }
  return i;
}

// Whether `restricted` is nested in `general`.
bool nested_in(const AnalysisRecord& restricted, const AnalysisRecord& general) {
  const std::size_t n = general.parameters.size();
  if (restricted.parameters.size() != n || !restricted.options || !general.options ||
      restricted.options->inlc != general.options->inlc)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (free_in(restricted, i) && !free_in(general, i)) return false;
    if (free_in(general, i)) continue;
    // What the general analysis ties parameter i to must hold in the
    // restricted one: the same fixed value, or the same partner.
    const Tie g = tie_of(general, i);
    const Tie r = tie_of(restricted, i);
    if (std::holds_alternative<double>(g)) {
      if (r != g) return false;
    } else if (r != tie_of(restricted, std::get<std::size_t>(g))) {
      return false;
    }
  }
  return true;
}

// The restricted analysis fixing k parameters that the general one
// estimates at one of their bounds: each estimate of the general analysis
// lies on that bound in half the samples, and the statistic follows the
// mixture of chi-square(df - k + j) with weights C(k, j) 2^-k.
void add_boundary_rule(const AnalysisRecord& restricted,
                       const AnalysisRecord& general,
                       LikelihoodRatio& e) {
  std::string names;
  int k = 0;
  for (std::size_t i = 0; i < general.parameters.size(); ++i) {
    const ParameterRecord& p = restricted.parameters[i];
    const double value = p.estimate.value_or(p.start);
    if (!free_in(general, i) || p.status != ParameterStatus::fixed ||
        (value != p.lower && value != p.upper))
      continue;
    ++k;
    names += (names.empty() ? "" : " ") + p.name;
  }
  if (k == 0 || k > e.df) return;
  e.p_value_boundary = models::chi_bar_square_survival(e.statistic, e.df - k, k);
  const std::string ks = std::to_string(k);
  e.boundary_rule = "chi-bar-square: " + ks + " parameter(s) fixed at a bound (" + names +
                    "), sum over j = 0.." + ks + " of C(" + ks + ", j) 2^-" + ks +
                    " chi-square(" + std::to_string(e.df - k) + " + j)";
}

LikelihoodRatio entry_of(const AnalysisRecord& earlier,
                         const AnalysisRecord& later,
                         bool later_restricted) {
  LikelihoodRatio e;
  e.analysis = later.number;
  e.previous = earlier.number;
  e.delta_minus_2_ln_l = later.fit->minus_2_ln_l - earlier.fit->minus_2_ln_l;
  e.delta_free_parameters = later.fit->free_parameters - earlier.fit->free_parameters;
  e.df = std::abs(e.delta_free_parameters);
  // The restricted model fits no better: its -2 ln L is the larger.
  e.statistic = later_restricted ? e.delta_minus_2_ln_l : -e.delta_minus_2_ln_l;
  if (e.df > 0) {
    e.restricted = later_restricted ? later.number : earlier.number;
    e.p_value = models::chi_square_survival(e.statistic, e.df);
    add_boundary_rule(later_restricted ? later : earlier, later_restricted ? earlier : later, e);
  }
  return e;
}

}  // namespace

std::optional<std::size_t> followed_free_parameter(const AnalysisRecord& a, std::size_t i) {
  const Tie t = tie_of(a, i);
  if (const auto* at = std::get_if<std::size_t>(&t); at && free_in(a, *at)) return *at;
  return std::nullopt;
}

LikelihoodRatioTable likelihood_ratios(std::span<const AnalysisRecord> analyses) {
  LikelihoodRatioTable table;
  for (std::size_t j = 0; j < analyses.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      const AnalysisRecord& earlier = analyses[i];
      const AnalysisRecord& later = analyses[j];
      OmittedRatio omitted{later.number, earlier.number, MissingRatio::not_fitted};
      if (!earlier.fit || !later.fit) {
        table.omitted.push_back(omitted);
        continue;
      }
      const bool later_restricted = nested_in(later, earlier);
      if (!later_restricted && !nested_in(earlier, later)) {
        omitted.reason = MissingRatio::not_nested;
        table.omitted.push_back(omitted);
      } else if (!earlier.fit->converged || !later.fit->converged) {
        omitted.reason = MissingRatio::not_converged;
        table.omitted.push_back(omitted);
      } else {
        // Nested both ways (the same model) the statistic is later minus earlier.
        table.entries.push_back(entry_of(earlier, later, later_restricted));
      }
    }
  }
  return table;
}

}  // namespace loomkin::driver
