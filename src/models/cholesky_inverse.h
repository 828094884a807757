// Inverse and log-determinant of a symmetric positive-definite matrix through
// its Cholesky factor, in place.
#pragma once

#include <span>

#include "models/matrix_view.h"

namespace loomkin::models {

inline constexpr int kNotPositiveDefinite = -1;

// Factors columns first..n-1 of the matrix in the upper triangle of `a`,
// whose columns before `first` already hold the factor: U with A = U'U,
// 1/U(j,j) on the diagonal. Column c of U depends only on the leading c+1
// rows and columns of A, so a factor of a matrix with the same leading block
// can be continued. `logdet` holds the sum of the logarithms of the pivots
// before `first` on entry, of all of them on exit; `running`, when not
// empty, receives that sum after each column. Returns 0, or
// kNotPositiveDefinite at a pivot that is not positive (a is then partly
// factored).
int factor_columns(Matrix a, int n, int first, double& logdet, std::span<double> running);

// The whole factorization. On success returns 0, the upper triangle holds U
// and `logdet` = ln det A. On a non-positive pivot returns
// kNotPositiveDefinite with the upper triangle zeroed and `logdet` = 0. The
// strict lower triangle is never touched.
int cholesky_factor(Matrix a, int n, double& logdet);

// Replaces columns first..n-1 of the factor in the upper triangle of `a` by
// those of its inverse X = U^-1 (upper triangular, A^-1 = X X'), the columns
// before `first` already holding X. Column g of X depends only on the
// leading g+1 columns of U.
void invert_factor_columns(Matrix a, int n, int first);

// As cholesky_factor, then on success `a` holds the inverse in both triangles.
int cholesky_invert(Matrix a, int n, double& logdet);

}  // namespace loomkin::models
