/*
 * Evaluates the model 3A objective at a set of coordinate steps in one call, or returns false
 * without touching the values when the set, size, summation or goodness-of-fit switch rules it
 * out.
 */
#include "fit/coordinate_step_values.h"

#include <limits>

#include "models/likelihood_3a.h"
#include "models/shared_likelihood.h"

namespace loomkin::fit {

bool Model3aSteps::evaluate(std::span<const double> xall, std::size_t set) {
  if (set >= kSets || xall.size() != kParameters) return false;
  if (models::shared_family_likelihood().summation() != models::FamilySummation::groups ||
      models::goodness_of_fit_switch().on)
    return false;
  double fx = 0.0;
  std::span<double> values = values_[set];
  models::fun3a_steps(fx, xall, sizes_, values, not_positive_definite_);
  // NaN marks the flagged steps, so ordering comparisons with them are false.
  if (guard_) {
    for (std::size_t i = 0; i < kParameters; ++i)
      if (not_positive_definite_[i] != 0) values[i] = std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}

}  // namespace loomkin::fit
