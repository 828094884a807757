// What the model functions share across evaluations: the family data area
// seen as family data, the goodness-of-fit switch, and one evaluation work
// space sized for the family data area.
#pragma once

#include <cstdint>
#include <span>

#include "host/boundary.h"
#include "models/family_likelihood.h"

namespace loomkin::models {

// The job's families (famdat_, or the growing store during a job that
// keeps them there) as the likelihood reads them.
FamilyData family_area_data();

// gof_: on only while its switch is 1.
GoodnessOfFit goodness_of_fit_switch();

// Set up on first use; every later evaluation allocates nothing.
FamilyLikelihood& shared_family_likelihood();

// The step evaluator of the model functions; set up on first use.
class StepEvaluator;
StepEvaluator& shared_step_evaluator();

// What an evaluation over the shared areas leaves: FX, the count of
// families that were not positive definite in posdef_, and the count of
// those nearly singular for near_singular_families().
void publish(const FamilyFit& fit, double& fx);

// Families whose matrix was positive definite but nearly singular (see
// near_singular.h) at the latest evaluation over the shared areas.
std::int32_t near_singular_families();

// An exported array argument of `n` elements as a span (empty for n < 1).
template <class T>
std::span<T> exported_span(T* data, std::int32_t n) {
  return {data, n > 0 ? static_cast<std::size_t>(n) : 0u};
}

// The exported form (FX, XALL, NALL, CC, NC) of a model function.
template <void (*Model)(double&, std::span<const double>, std::span<double>)>
void exported_model_function(
    double* fx, const double* xall, const std::int32_t* nall, double* cc, const std::int32_t* nc) {
  host::exported([&] { Model(*fx, exported_span(xall, *nall), exported_span(cc, *nc)); });
}

// Stop unless `gx` has room for the n parameters, and `cjac` for an
// nc x nall Jacobian.
void require_gradient_room(std::span<const double> gx, std::size_t n);
void require_jacobian_room(std::span<const double> cjac, std::size_t nc, std::size_t nall);

// The exported form (FX, XALL, NALL, GX, CC, NC, CJAC) of a model function
// with its gradient: GX(NALL), CJAC(NC, NALL).
template <void (*Model)(
    double&, std::span<const double>, std::span<double>, std::span<double>, std::span<double>)>
void exported_model_gradient(double* fx,
                             const double* xall,
                             const std::int32_t* nall,
                             double* gx,
                             double* cc,
                             const std::int32_t* nc,
                             double* cjac) {
  host::exported([&] {
    const std::size_t n = *nall > 0 ? static_cast<std::size_t>(*nall) : 0u;
    const std::size_t m = *nc > 0 ? static_cast<std::size_t>(*nc) : 0u;
    Model(*fx, std::span<const double>(xall, n), std::span<double>(gx, n), std::span<double>(cc, m),
          std::span<double>(cjac, m * n));
  });
}

}  // namespace loomkin::models
