#include "models/near_singular.h"

#include <algorithm>
#include <cmath>

#include "models/jacobi.h"

namespace loomkin::models {

NearSingularity near_singularity(
    ConstMatrix sigma, ConstMatrix x, int n, Matrix work, Matrix v, std::span<double> e) {
  // (S^-1)_ii = sum over k >= i of X_ik^2.
  double trace = 0.0;
  for (int i = 0; i < n; ++i) {
    double inverse_ii = 0.0;
    for (int k = i; k < n; ++k) inverse_ii += x(i, k) * x(i, k);
    trace += sigma(i, i) * inverse_ii;
  }
  NearSingularity s;
  s.lower_bound = 1.0 / trace;
  if (s.lower_bound >= kRelativeEigenvalueFloor) return s;
  if (static_cast<double>(n) * s.lower_bound < kRelativeEigenvalueFloor) {
    s.below_floor = true;
    return s;
  }
  s.lower_bound = smallest_correlation_eigenvalue(sigma, n, work, v, e);
  s.below_floor = s.lower_bound < kRelativeEigenvalueFloor;
  return s;
}

double smallest_correlation_eigenvalue(
    ConstMatrix sigma, int n, Matrix work, Matrix v, std::span<double> e) {
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row <= col; ++row)
      work(row, col) = sigma(row, col) / std::sqrt(sigma(row, row) * sigma(col, col));
  }
  jacobi(work, n, EigenOrder::as_found, v, e);
  return *std::min_element(e.begin(), e.begin() + n);
}

}  // namespace loomkin::models
