// Covariance matrix of the estimates: the inverse of the finite-difference
// Hessian of the model function without penalty, or, at no cost in
// evaluations, that of the quasi-Newton matrix the inner minimizer ended
// with.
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

// COV(1..N, 1..N) = B^-1 (both triangles) for the factored B-matrix B = L D L'
// that COV holds (D on the diagonal, the unit lower factor below it): the
// minimizer's own approximation of the inverse Hessian of FXC at its end
// point. Returns 0, or non-zero (COV then undefined) when B is not positive
// definite.
std::int32_t quasi_newton_covariance(MatrixView cov, int n);

}  // namespace loomkin::optim
