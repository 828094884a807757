/*
 * Seeks a start at which the guarded model has a value by pulling the iterated correlations or
 * path coefficients towards zero. shrink_start tests the given point first, then smaller multiples
 * of it written into the caller's XALL, and stops at the first with a finite FX. shrink_report
 * words the outcome.
 */
#include "fit/start_shrink.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/positive_definite_guard.h"
#include "models/path_model_3b.h"
#include "optim/equalities.h"

namespace loomkin::fit {
namespace {

constexpr std::int32_t kModel3a = 3;
constexpr std::size_t kFirstCorrelation3a = 12;  // after the six means and six variances

// Correlations in model 3A; the path coefficients in model 3B.
bool shrinks(std::int32_t ifun, std::size_t i) {
  return ifun == kModel3a ? i >= kFirstCorrelation3a
                          : i < static_cast<std::size_t>(models::kPathParameters);
}

// Evaluating also overwrites s.cc and the family counts.
bool has_value(optim::ModelFunction model, const ShrinkStart& s) {
  double fx = 0.0;
  model(fx, s.xall, s.cc);
  return std::isfinite(fx);
}

// XALL(i) = factor * start(i) for the shrunk parameters, 3H inside their
// bounds, then the equalities.
void scale(const ShrinkStart& s, std::span<const double> start, double factor) {
  const auto maxpar = static_cast<std::size_t>(s.maxpar);
  for (std::size_t i = 0; i < s.xall.size(); ++i) {
    if (s.itp[i] != 1 || !shrinks(s.ifun, i)) continue;
    // BND holds the lower bounds first, the upper ones from MAXPAR on. With bounds 0.1 and 0.9 and
    // H 0.01, a factor of 0 gives 0.13, not 0. Bounds less than 6H apart leave no interval to
    // clamp to.
    const double lo = s.bnd[i] + 3.0 * s.h, hi = s.bnd[maxpar + i] - 3.0 * s.h;
    s.xall[i] = lo <= hi ? std::clamp(factor * start[i], lo, hi) : factor * start[i];
  }
  optim::apply_equalities(s.xall, s.itp);
}

}  // namespace

ShrinkResult shrink_start(optim::ModelFunction guarded, const ShrinkStart& s) {
  ShrinkResult r;
  if (has_value(guarded, s)) return r;
  // Read before the next evaluation replaces the counts: they describe the original start.
  r.near_singular = nearly_singular_families();
  r.families = families_without_likelihood() - r.near_singular;
  const std::vector<double> start(s.xall.begin(), s.xall.end());
  for (r.k = 1; r.k <= kMaxShrinkPower + 1; ++r.k) {
    // Scales the saved start, so factors do not compound: at 0.8, k = 2 gives 0.64. The pass after
    // kMaxShrinkPower tries 0.
    scale(s, start, r.k > kMaxShrinkPower ? 0.0 : std::pow(kShrinkFactor, r.k));
    if (has_value(guarded, s)) {
      r.outcome = StartShrink::shrunk;
      return r;
    }
  }
  // A failed search leaves XALL as it came.
  std::copy(start.begin(), start.end(), s.xall.begin());
  r.outcome = StartShrink::impossible;
  return r;
}

std::vector<std::string> shrink_report(const ShrinkResult& r, std::int32_t ifun) {
  const std::string what = ifun == kModel3a ? "CORRELATIONS" : "PATH COEFFICIENTS";
  // The families not positive definite; only where there are none, the
  // nearly singular ones.
  const std::string start = r.families > 0
                                ? " START NOT POSITIVE DEFINITE IN " + std::to_string(r.families)
                                : " START NEARLY SINGULAR IN " + std::to_string(r.near_singular);
  switch (r.outcome) {
    case StartShrink::not_needed:
      break;
    case StartShrink::shrunk:
      return {start + " FAMILIES: ITERATED " + what +
              (r.k > kMaxShrinkPower ? " SET TO 0" : " MULTIPLIED BY 0.8**" + std::to_string(r.k))};
    case StartShrink::impossible:
      return {start + " FAMILIES, ALSO WITH THE ITERATED " + what + " AT 0:",
              " THE FIXED PARAMETERS ALLOW NO POSITIVE DEFINITE START -- ANALYSIS NOT FITTED"};
  }
  return {};
}

}  // namespace loomkin::fit
