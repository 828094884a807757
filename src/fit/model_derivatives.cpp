/*
 * Evaluates a model with its exact gradient and Jacobian, kept in buffers that the next evaluation
 * overwrites.
 */
#include "fit/model_derivatives.h"

#include <limits>

#include "fit/positive_definite_guard.h"

namespace loomkin::fit {

PathModelDerivatives::PathModelDerivatives(ModelGradient gradient,
                                           std::size_t nall,
                                           std::size_t nc,
                                           bool guarded)
    : gradient_(gradient), guarded_(guarded), gx_(nall), cjac_(nc * nall) {}

double PathModelDerivatives::evaluate(std::span<const double> xall, std::span<double> cc) {
  double fx = 0.0;
  gradient_(fx, xall, gx_, cc, cjac_);
  // The count is read after the gradient call; only fx becomes NaN, while gx_ and cjac_ keep what
  // was written.
  if (guarded_ && families_without_likelihood() != 0)
    fx = std::numeric_limits<double>::quiet_NaN();
  return fx;
}

}  // namespace loomkin::fit
