/*
 * Inverts a symmetric matrix by Cholesky and, if that fails, rebuilds a pseudo-inverse from its
 * eigenvectors and floored eigenvalues. The input stays untouched because each decomposition works
 * on a copy of its upper triangle, and pdinv_ offers the same routine to external callers.
 */
#include "models/pd_inverse.h"

#include <cmath>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "linalg/cholesky.h"
#include "linalg/jacobi.h"
#include "loomkin/models.h"

namespace loomkin::models {
namespace {

void copy_upper_triangle(ConstMatrix from, int n, Matrix to) {
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row <= col; ++row) to(row, col) = from(row, col);
  }
}

}  // namespace

void eigen_decomposition(ConstMatrix a, int n, Matrix work, Matrix v, std::span<double> e) {
  copy_upper_triangle(a, n, work);
  linalg::jacobi(work, n, linalg::EigenOrder::as_found, v, e);
}

double floored_eigen(ConstMatrix a, int n, Matrix work, Matrix v, std::span<double> e) {
  eigen_decomposition(a, n, work, v, e);
  double logdet = 0.0;
  for (int k = 0; k < n; ++k) {
    // The floored value replaces e[k] so that pd_inverse divides by the same numbers whose
    // logarithms are summed: -0.5 becomes 0.5, and 0 becomes the floor.
    e[k] = floored_eigenvalue(e[k]);
    logdet += std::log(e[k]);
  }
  return logdet;
}

int pd_inverse(ConstMatrix a, int n, Matrix ainv, Matrix v, std::span<double> e, double& logdet) {
  copy_upper_triangle(a, n, ainv);
  const int status = linalg::invert(ainv, n, logdet);
  if (status == 0) return 0;

  // This copies `a` into `ainv` afresh, overwriting what the failed inversion left, so `a` and
  // `ainv` must not share storage.
  logdet = floored_eigen(a, n, ainv, v, e);
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row <= col; ++row) {
      double sum = 0.0;
      // Element (row, col) of V diag(1/e) V'; the floor keeps the divisor above zero.
      for (int k = 0; k < n; ++k) sum += v(row, k) * v(col, k) / e[k];
      ainv(row, col) = sum;
      ainv(col, row) = sum;
    }
  }
  return status;
}

}  // namespace loomkin::models

extern "C" void pdinv_(const double* a,
                       const int32_t* n,
                       const int32_t* lda,
                       double* ainv,
                       double* v,
                       double* e,
                       double* logdet,
                       int32_t* ierr) {
  loomkin::host::exported([&] {
    using namespace loomkin::models;
    // A negative order counts as 0. One leading dimension serves `a`, `ainv` and `v`, so it must
    // cover the order or columns would overlap.
    const int order = *n > 0 ? *n : 0;
    if (*lda < order) {
      loomkin::host::message("PDINV: LEADING DIMENSION BELOW ORDER", *lda);
      loomkin::host::stop();
    }
    *ierr = pd_inverse(ConstMatrix{a, *lda}, order, Matrix{ainv, *lda}, Matrix{v, *lda},
                       std::span(e, static_cast<std::size_t>(order)), *logdet);
  });
}
