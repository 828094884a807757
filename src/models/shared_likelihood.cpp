#include "models/shared_likelihood.h"

#include "input/family_assembly.h"
#include "loomkin/models.h"

namespace loomkin::models {

FamilyData family_area_data() {
  const input::FamilyArea area = input::family_area();
  return {area.values, area.counts, area.family_count};
}

GoodnessOfFit goodness_of_fit_switch() { return {gof_.on == 1, gof_.unit}; }

void publish(const FamilyFit& fit, double& fx) {
  posdef_.count = fit.not_positive_definite;
  fx = fit.neg_log_likelihood;
}

FamilyLikelihood& shared_family_likelihood() {
  static FamilyLikelihood work(input::kMaxFamilies, input::kMaxStoredValues);
  return work;
}

}  // namespace loomkin::models
