// An orthonormal basis of the span of a few rows of n numbers (modified
// Gram-Schmidt, each row orthogonalized twice), the coefficients of the rows
// in it for least-squares multipliers, and an orthonormal basis of the
// complement: the directions that keep every row's product zero.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace loomkin::linalg {

class OrthonormalRows {
 public:
  explicit OrthonormalRows(std::size_t n) : n_(n) {}

  // Adds `row` (n values) when it is independent of the rows kept: its part
  // orthogonal to them must exceed `tolerance` times its length. Returns
  // whether it was kept.
  bool add(std::span<const double> row, double tolerance = 1e-9);

  std::size_t rank() const { return diagonal_.size(); }

  // x (one value per kept row, in the order kept) with sum_i x(i) row(i) the
  // least-squares fit of `v`.
  std::vector<double> coefficients(std::span<const double> v) const;

  // n x (n - rank) column-major: orthonormal columns orthogonal to every
  // kept row.
  std::vector<double> complement() const;

 private:
  std::size_t n_;
  std::vector<double> q_;         // kept directions, n values each
  std::vector<double> r_;         // row i = sum_{j <= i} r(i, j) q(j), lower triangle by rows
  std::vector<double> diagonal_;  // r(i, i)
};

}  // namespace loomkin::linalg
