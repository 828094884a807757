// Inverse and log-determinant of a family covariance matrix, with an
// eigenvalue fallback for a matrix that is not positive definite.
#pragma once

#include <span>

#include "models/matrix_view.h"

namespace loomkin::models {

// Smallest eigenvalue magnitude the fallback keeps: 1.0E-7 as a single
// precision constant.
inline constexpr double kEigenvalueFloor = static_cast<double>(1.0e-7f);

// The status of a matrix found not positive definite (that of the Cholesky
// inversion).
inline constexpr int kNotPositiveDefinite = -1;

// On entry the upper triangle of `a` holds the symmetric n x n matrix; `a` is
// only read. On exit `ainv` holds the inverse in both triangles and `logdet`
// ln det A, and the result is 0. When A is not positive definite the result
// is the non-zero status of the Cholesky inversion, and `ainv`, `logdet` are
// the pseudo-inverse and pseudo-log-determinant from the eigen-decomposition
// with every eigenvalue replaced by max(|e|, kEigenvalueFloor). `v` (n x n)
// and `e` (n) are work space: the eigenvectors and eigenvalues then.
int pd_inverse(ConstMatrix a, int n, Matrix ainv, Matrix v, std::span<double> e, double& logdet);

// The eigenvalues e (as found, with their signs) and eigenvectors v of the
// matrix in the upper triangle of `a`, copied into `work`, which the
// decomposition uses.
void eigen_decomposition(ConstMatrix a, int n, Matrix work, Matrix v, std::span<double> e);

// The eigenvalue a not positive-definite matrix is taken to have in place of
// e: max(|e|, kEigenvalueFloor).
inline double floored_eigenvalue(double e) {
  const double magnitude = e < 0.0 ? -e : e;
  return magnitude < kEigenvalueFloor ? kEigenvalueFloor : magnitude;
}

// The fallback alone: the eigenvalues e and eigenvectors v of the matrix in
// the upper triangle of `a` (copied into `work`, which the decomposition
// uses), each eigenvalue replaced by max(|e|, kEigenvalueFloor). Returns
// the sum of their logarithms.
double floored_eigen(ConstMatrix a, int n, Matrix work, Matrix v, std::span<double> e);

}  // namespace loomkin::models
