// The Newton step of a quadratic model with a symmetric Hessian, and the
// pieces around it: a matrix times a vector, a matrix restricted to the span
// of a few directions. Matrices are std::spans, column-major and 0-based as
// everywhere in linalg/ (matrix_view.h), of order n (or m) with ld = n.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace loomkin::linalg {

// m v for the n x n matrix `m`, n = v.size().
std::vector<double> product(std::span<const double> m, std::span<const double> v);

// The n x n symmetric matrix `m` restricted to the columns of `z` (n x k,
// k = z.size() / n): z' m z, k x k.
std::vector<double> restricted(std::span<const double> m, std::span<const double> z, std::size_t n);

// Solves the m x m system `h` y = -r (m = r.size()). Returns whether `h` is
// positive definite (Cholesky with every pivot above 1e-12 of the largest
// diagonal element); when it is not, y is the step with the absolute values
// of the eigenvalues, floored at 1e-8 of the largest.
bool newton_solve(std::span<const double> h, std::span<const double> r, std::span<double> y);

}  // namespace loomkin::linalg
