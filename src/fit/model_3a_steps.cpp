/*
 * Computes model 3A's values at the one-coordinate steps from a point in one call, and can later
 * put the shared correlation area and family count in the state of one chosen step. settle relies
 * on the base point and step sizes that evaluate stored for the same set.
 */
#include "fit/model_3a_steps.h"

#include <algorithm>
#include <limits>

#include "loomkin/models.h"
#include "models/likelihood_3a.h"
#include "models/model_areas.h"
#include "models/shared_likelihood.h"

namespace loomkin::fit {

bool Model3aSteps::evaluate(std::span<const double> xall, std::size_t set) {
  if (set >= kSets || xall.size() != kParameters) return false;
  if (models::shared_family_likelihood().summation() != models::FamilySummation::groups ||
      models::goodness_of_fit_switch().on)
    return false;
  double fx = 0.0;
  std::span<double> values = values_[set];
  models::fun3a_steps(fx, xall, sizes_, values, not_positive_definite_[set], near_singular_[set]);
  if (guard_) {
    for (std::size_t i = 0; i < kParameters; ++i)
      if (not_positive_definite_[set][i] + near_singular_[set][i] != 0)
        values[i] = std::numeric_limits<double>::quiet_NaN();
  }
  std::ranges::copy(xall, base_[set].begin());
  // Copied because sizes() lets the caller change sizes_ before settle runs.
  moves_[set] = sizes_;
  return true;
}

void Model3aSteps::settle(std::size_t i, std::size_t set) {
  Values moved = base_.at(set);
  moved.at(i) += moves_[set][i];
  models::set_correlations_3a(moved, models::correlation_area());
  posdef_.count = not_positive_definite_[set][i];
}

}  // namespace loomkin::fit
