// Covariance matrix of the estimates: the inverse of the finite-difference
// Hessian of the model function without penalty.
#pragma once

#include <cstdint>
#include <span>

#include "optim/evaluation.h"
#include "optim/matrix_view.h"

namespace loomkin::optim {

// covar: COV(1..N, 1..N) = inverse Hessian of FX at X (both triangles), FX
// being the model value at X; a last evaluation with the constraints restores
// FXC, FX, FC and CC of X. Returns 0, or non-zero when the Hessian is not
// positive definite. Stops for MAXITP < N.
std::int32_t covar(const Evaluator& eval,
                   double fx,
                   std::span<double> x,
                   double h,
                   std::int32_t ihx,
                   MatrixView cov,
                   std::int32_t maxitp);

}  // namespace loomkin::optim
