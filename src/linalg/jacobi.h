// Eigenvalues and eigenvectors of a symmetric matrix by the cyclic Jacobi
// method with a falling threshold.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "linalg/matrix_view.h"

namespace loomkin::linalg {

enum class EigenOrder { as_found, decreasing_magnitude };

// On entry the upper triangle of `a` holds the matrix; on exit it is
// unchanged and the strict lower triangle mirrors it. On exit e(0..n-1) holds
// the eigenvalues and the columns of `v` the eigenvectors. With
// decreasing_magnitude the pairs are sorted and the result is the condition
// |e(0)/e(n-1)| (0 when e(n-1) = 0); otherwise the result is 1 for n < 2 and 0
// for larger n.
double jacobi(Matrix a, int n, EigenOrder order, Matrix v, std::span<double> e);

// The eigenvalues (as found) of the symmetric m x m matrix `a` (m * m
// values, upper triangle read) and its eigenvectors, vector k in
// vectors[k * m .. k * m + m - 1].
struct Eigensystem {
  std::vector<double> values;
  std::vector<double> vectors;
};
Eigensystem eigensystem(std::span<const double> a, std::size_t m);

}  // namespace loomkin::linalg
