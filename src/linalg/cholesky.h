// Inverse and log-determinant of a symmetric positive-definite matrix through
// its Cholesky factor A = U'U.
#pragma once

#include <cstdint>

#include "linalg/matrix_view.h"

namespace loomkin::linalg {

// chlsky: reads the upper triangle (column c, rows 0..c) of the n x n `a`
// and replaces it by U, with 1/U(j,j) stored on the diagonal; LOGDET = ln
// det A. Returns 0, or -1 when a pivot is not > 0 (NaN included): the upper
// triangle is then zeroed and LOGDET = 0.
std::int32_t chlsky(Matrix a, int n, double& logdet);

// invert: on success `a` holds the inverse in both triangles and LOGDET = ln
// det A; on failure the result of chlsky is returned and the lower triangle
// is untouched.
std::int32_t invert(Matrix a, int n, double& logdet);

}  // namespace loomkin::linalg
