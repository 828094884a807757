/*
 * Computes one part of the standardized phenotype variance per call. vapfun_ turns the caller's
 * pointers into a span and hands it to vapfun, which checks the length, has rhinit fill a
 * parameter block from the paths, and picks the formula by number. Nothing is kept between calls
 * here, so rhinit runs again for each part asked for.
 */
#include "models/variance_components.h"

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "loomkin/models.h"
#include "models/path_model_3b.h"
#include "models/shared_likelihood.h"

namespace loomkin::models {

void require_paths(std::span<const double> paths, const char* label) {
  if (paths.size() != static_cast<std::size_t>(kPathParameters)) {
    host::message(label);
    host::stop();
  }
}

double vapfun(std::int32_t num, std::span<const double> paths) {
  require_paths(paths, "VAPFUN: NALL INCONSISTENT");
  loomkin_parms p;
  rhinit(paths, p);
  switch (static_cast<VarianceComponent>(num)) {
    case VarianceComponent::genetic_children:
      return p.h * p.h;
    case VarianceComponent::cultural_children:
      return p.c * p.c;
    case VarianceComponent::covariance_children:
      return 2.0 * p.h * p.c * p.r;
    case VarianceComponent::residual_children:
      // The residual is what the other three parts leave of 1: h = 0.6, c = 0.5 and r = 0.2 give 1
      // - (0.36 + 0.25 + 0.12) = 0.27.
      return 1.0 - (p.h * p.h + p.c * p.c + 2.0 * p.h * p.c * p.r);
    case VarianceComponent::genetic_adults:
      return p.ha * p.ha;
    case VarianceComponent::cultural_adults:
      return p.ca * p.ca;
    case VarianceComponent::covariance_adults:
      return 2.0 * p.ha * p.ca * p.r;
    case VarianceComponent::residual_adults:
      return 1.0 - (p.ha * p.ha + p.ca * p.ca + 2.0 * p.ha * p.ca * p.r);
    case VarianceComponent::genotype_environment_correlation:
      return p.r;
  }
  // A number outside 1..9 matches no case and arrives here.
  host::message("VAPFUN: NUM INVALID");
  host::stop();
}

}  // namespace loomkin::models

extern "C" {

double vapfun_(const int32_t* num, const double* xall, const int32_t* k) {
  double value = 0.0;
  loomkin::host::exported(
      [&] { value = loomkin::models::vapfun(*num, loomkin::models::exported_span(xall, *k)); });
  return value;
}

}  // extern "C"
