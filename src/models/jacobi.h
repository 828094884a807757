// Eigenvalues and eigenvectors of a symmetric matrix by the cyclic Jacobi
// method with a falling threshold.
#pragma once

#include <span>

#include "models/matrix_view.h"

namespace loomkin::models {

enum class EigenOrder { as_found, decreasing_magnitude };

// On entry the upper triangle of `a` holds the matrix; on exit it is
// unchanged and the strict lower triangle mirrors it. On exit e(0..n-1) holds
// the eigenvalues and the columns of `v` the eigenvectors. With
// decreasing_magnitude the pairs are sorted and the result is the condition
// |e(0)/e(n-1)| (0 when e(n-1) = 0); otherwise the result is 1 for n < 2 and 0
// for larger n.
double jacobi(Matrix a, int n, EigenOrder order, Matrix v, std::span<double> e);

}  // namespace loomkin::models
