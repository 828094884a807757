#include "models/pd_inverse.h"

#include <cmath>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "loomkin/models.h"
#include "models/cholesky_inverse.h"
#include "models/jacobi.h"

namespace loomkin::models {
namespace {

void copy_upper_triangle(ConstMatrix from, int n, Matrix to) {
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row <= col; ++row) to(row, col) = from(row, col);
  }
}

}  // namespace

int pd_inverse(ConstMatrix a, int n, Matrix ainv, Matrix v, std::span<double> e, double& logdet) {
  copy_upper_triangle(a, n, ainv);
  const int status = cholesky_invert(ainv, n, logdet);
  if (status == 0) return 0;

  copy_upper_triangle(a, n, ainv);
  jacobi(ainv, n, EigenOrder::as_found, v, e);
  for (int k = 0; k < n; ++k) {
    e[k] = std::abs(e[k]);
    if (e[k] < kEigenvalueFloor) e[k] = kEigenvalueFloor;
  }
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row <= col; ++row) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += v(row, k) * v(col, k) / e[k];
      ainv(row, col) = sum;
      ainv(col, row) = sum;
    }
  }
  logdet = 0.0;
  for (int k = 0; k < n; ++k) logdet += std::log(e[k]);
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
    const int order = *n > 0 ? *n : 0;
    if (*lda < order) {
      loomkin::host::message("PDINV: LEADING DIMENSION BELOW ORDER", *lda);
      loomkin::host::stop();
    }
    *ierr = pd_inverse(ConstMatrix{a, *lda}, order, Matrix{ainv, *lda}, Matrix{v, *lda},
                       std::span(e, static_cast<std::size_t>(order)), *logdet);
  });
}
