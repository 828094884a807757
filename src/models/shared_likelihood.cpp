#include "models/shared_likelihood.h"

#include "host/console.h"
#include "host/stop.h"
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

void require_gradient_room(std::span<const double> gx, std::size_t n) {
  if (gx.size() < n) {
    host::message("FUN: GRADIENT ARRAY SHORTER THAN THE PARAMETERS",
                  static_cast<std::int32_t>(gx.size()));
    host::stop();
  }
}

void require_jacobian_room(std::span<const double> cjac, std::size_t nc, std::size_t nall) {
  if (cjac.size() < nc * nall) {
    host::message("FUN: CONSTRAINT JACOBIAN SHORTER THAN NC * NALL",
                  static_cast<std::int32_t>(cjac.size()));
    host::stop();
  }
}

}  // namespace loomkin::models
