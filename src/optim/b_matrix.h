// The initial B-matrix of the inner minimizer, held as B = L D L' in COV:
// D on the diagonal, the unit lower factor L below it.
#pragma once

#include <cstdint>
#include <span>

#include "optim/evaluation.h"
#include "optim/matrix_view.h"

namespace loomkin::optim {

enum class InitialHessian : std::int32_t { identity = 0, finite_difference = 1, supplied = 2 };

// inib: leaves the factored initial B-matrix in COV(1..N, 1..N). IHESS = 0
// identity, 1 the Hessian of FXC at X (F its value there), 2 the matrix the
// caller left in the lower triangle of COV. A factorization with a pivot
// that is not > 0 falls back to the identity. Stops for MAXITP < N or an
// IHESS outside 0..2.
void inib(const Evaluator& eval,
          double f,
          std::span<double> x,
          std::int32_t ihess,
          double h,
          std::int32_t ihx,
          MatrixView cov,
          std::int32_t maxitp);

// The LDL' factorization in place, by columns; false when a pivot is not > 0.
bool factorize_ldl(MatrixView b, int n);

void set_identity(MatrixView b, int n);

// Stops with the INIB message when N exceeds MAXITP.
void check_matrix_dimension(int n, std::int32_t maxitp);

}  // namespace loomkin::optim
