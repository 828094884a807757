/*
 * Prepares the matrix the inner minimizer starts from and leaves it factored in place. inib picks
 * the source by IHESS, factors it with factorize_ldl, and uses the identity when that fails, so
 * its caller gets positive pivots either way. Only the diagonal and the lower triangle are read or
 * written by the two helpers.
 */
#include "optim/b_matrix.h"

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "optim/derivatives.h"

namespace loomkin::optim {

void check_matrix_dimension(int n, std::int32_t maxitp) {
  if (maxitp < n) {
    host::message("ALMINI (INIB): ARRAY DIMENSION \"MAXITP\" INADEQUATE");
    host::stop();
  }
}

void set_identity(MatrixView b, int n) {
  for (int j = 1; j <= n; ++j) {
    b(j, j) = 1.0;
    for (int k = j + 1; k <= n; ++k) b(k, j) = 0.0;
  }
}

bool factorize_ldl(MatrixView b, int n) {
  for (int i = 1; i <= n; ++i) {
    const double d = b(i, i);
    // The negated test also catches NaN. Columns already done stay overwritten, so after a false
    // return the matrix must be refilled.
    if (!(d > 0.0)) return false;
    for (int j = i + 1; j <= n; ++j) {
      const double l = b(j, i) / d;
      // Column i still holds unscaled values from row j down, which is why L(j,i) is stored only
      // after this loop. For the lower triangle 4, 2, 3: l = 0.5, and the second pivot is 3 - 2 *
      // 0.5 = 2.
      for (int k = j; k <= n; ++k) b(k, j) -= b(k, i) * l;
      b(j, i) = l;
    }
  }
  return true;
}

void inib(const Evaluator& eval,
          double f,
          std::span<double> x,
          std::int32_t ihess,
          double h,
          std::int32_t ihx,
          MatrixView cov,
          std::int32_t maxitp) {
  const int n = static_cast<int>(x.size());
  check_matrix_dimension(n, maxitp);
  switch (static_cast<InitialHessian>(ihess)) {
    case InitialHessian::identity:
      set_identity(cov, n);
      return;
    case InitialHessian::finite_difference:
      hessn(eval, f, x, h, ihx, cov);
      break;
    case InitialHessian::supplied:
      break;
    default:
      host::message("ALMINI (INIB): INVALID VALUE FOR IHESS");
      host::stop();
  }
  if (factorize_ldl(cov, n)) {
    if (eval.iverb >= 1)
      io::write(eval.iout, "(/,10X,'FACTORIZATION OF B-MATRIX HAS SUCCEEDED',/)");
    return;
  }
  if (eval.iverb >= 1) io::write(eval.iout, "(/,10X,'FACTORIZATION OF B-MATRIX HAS FAILED',/)");
  set_identity(cov, n);
}

}  // namespace loomkin::optim
