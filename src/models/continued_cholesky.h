// The Cholesky factor of a family covariance matrix and the inverse of that
// factor, computed column by column so that a factor begun for one matrix
// can be continued for another with the same leading block.
#pragma once

#include <span>

#include "models/matrix_view.h"

namespace loomkin::models {

// Factors columns first..n-1 of the matrix in the upper triangle of `a`,
// whose columns before `first` already hold the factor: U with A = U'U,
// 1/U(j,j) on the diagonal. Column c of U depends only on the leading c+1
// rows and columns of A. `logdet` holds the sum of the logarithms of the
// pivots before `first` on entry, of all of them on exit; `running`, when
// not empty, receives that sum after each column. Returns false at a pivot
// that is not positive (or not a number); `a` is then partly factored.
bool factor_columns(Matrix a, int n, int first, double& logdet, std::span<double> running);

// Replaces columns first..n-1 of the factor in the upper triangle of `a` by
// those of its inverse X = U^-1 (upper triangular, A^-1 = X X'), the columns
// before `first` already holding X. Column g of X depends only on the
// leading g+1 columns of U.
void invert_factor_columns(Matrix a, int n, int first);

}  // namespace loomkin::models
