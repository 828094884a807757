// Inverse and log-determinant of a symmetric positive-definite matrix through
// its Cholesky factor, in place.
#pragma once

#include "models/matrix_view.h"

namespace loomkin::models {

inline constexpr int kNotPositiveDefinite = -1;

// On entry the upper triangle of `a` (rows <= column) holds the matrix. On
// success returns 0, the upper triangle holds U with A = U'U and 1/U(j,j) on
// the diagonal, and `logdet` = ln det A. On a non-positive pivot returns
// kNotPositiveDefinite with the upper triangle zeroed and `logdet` = 0. The
// strict lower triangle is never touched.
int cholesky_factor(Matrix a, int n, double& logdet);

// As cholesky_factor, then on success `a` holds the inverse in both triangles.
int cholesky_invert(Matrix a, int n, double& logdet);

}  // namespace loomkin::models
