// The second stage of a polished fit: sequential quadratic programming with
// exact gradients (optim::slsqp) from the optimizer's end point over every
// parameter the cards iterate (one the optimizer fixed at its bound is free
// again), within the bounds, under the model's constraints in the sense of
// INLC, with the equalities of the cards kept. It never ends at a point where
// a family's covariance matrix is not positive definite, and never at a
// point worse than the one it started from.
#pragma once

#include <cstdint>
#include <span>

#include "fit/model_fit.h"
#include "optim/model_function.h"

namespace loomkin::fit {

// The model function with its gradient (models::fun3a_gradient and
// fun3b_gradient): FX and CC as the model function sets them, gx = dFX/dXALL
// for all NALL parameters, cjac (NC x NALL, column-major) = dCC(i)/dXALL(j).
using ModelGradient = void (*)(double& fx,
                               std::span<const double> xall,
                               std::span<double> gx,
                               std::span<double> cc,
                               std::span<double> cjac);

// The gradient function of model number 3 or 4; nullptr for other numbers.
ModelGradient model_gradient(std::int32_t ifun);

// Stop when an iteration lowers -2 ln L by less than this.
inline constexpr double kPolishTolerance = 1e-8;

// Polishes the fit almize left in `arrays` and `result` (which must be
// fitted). On return XALL holds the final point and the model areas its
// evaluation; when the polish found a better point, result.fx, result.fc,
// result.nx, the U-scores (dFX/dX of the parameters iterated at the end) and
// ITP (1 again for a parameter the optimizer fixed at its bound and the
// polish moved off it) describe it. result.polish says what was done. The
// trace line goes to the prolix unit at IVERB >= 1.
void polish(const ModelFitOptions& options,
            const ModelFitArrays& arrays,
            ModelFitResult& result,
            ModelGradient gradient,
            optim::ModelFunction model);
// The same with the model's own functions (options.ifun).
void polish(const ModelFitOptions& options, const ModelFitArrays& arrays, ModelFitResult& result);

// " POLISHED: -2 LN L FELL BY x IN n STEPS (m EVALUATIONS)": x with four
// significant digits in E notation (1.234E-03), n and m without padding.
std::string polish_line(const PolishRecord& record);

}  // namespace loomkin::fit
