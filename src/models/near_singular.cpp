/*
 * Judges in three steps of rising cost whether the correlation form of a covariance matrix is
 * nearly singular. The determinant, then a trace, bound the smallest eigenvalue, and the Jacobi
 * decomposition runs only if both leave the question open.
 */
#include "models/near_singular.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "linalg/jacobi.h"
#include "models/family_likelihood.h"

namespace loomkin::models {

NearSingularity near_singularity(ConstMatrix sigma,
                                 double log_det_r,
                                 ConstMatrix x,
                                 int n,
                                 Matrix work,
                                 Matrix v,
                                 std::span<double> e) {
  NearSingularity s;
  s.lower_bound = std::exp(log_det_r - 1.0);
  // Settled here once log_det_r is at least about -12.8, which is 1 + ln(1e-6).
  if (s.lower_bound >= kRelativeEigenvalueFloor) return s;
  // (S^-1)_ii = sum over k >= i of X_ik^2, column by column of X.
  std::array<double, kMaxFamilyValues> inverse_diagonal{};
  // X is upper triangular, so column k adds to rows 0..k only.
  for (int k = 0; k < n; ++k) {
    const double* column = &x(0, k);
    for (int i = 0; i <= k; ++i) inverse_diagonal[i] += column[i] * column[i];
  }
  double trace = 0.0;
  for (int i = 0; i < n; ++i) trace += sigma(i, i) * inverse_diagonal[i];
  s.lower_bound = 1.0 / trace;
  if (s.lower_bound >= kRelativeEigenvalueFloor) return s;
  // With n = 4, a trace of 5e6 gives an upper bound of 8e-7, below the floor; a trace of 2e6 gives
  // 2e-6, and the eigenvalues must decide.
  if (static_cast<double>(n) * s.lower_bound < kRelativeEigenvalueFloor) {
    s.below_floor = true;
    return s;
  }
  s.lower_bound = smallest_correlation_eigenvalue(sigma, n, work, v, e);
  s.below_floor = s.lower_bound < kRelativeEigenvalueFloor;
  return s;
}

std::array<double, 6> log_variances(std::span<const double, 6> variances) {
  std::array<double, 6> logs;
  for (std::size_t v = 0; v < logs.size(); ++v) logs[v] = std::log(variances[v]);
  return logs;
}

double log_diagonal(const std::int32_t* counts, const std::array<double, 6>& log_variance) {
  double sum = 0.0;
  for (std::size_t v = 0; v < log_variance.size(); ++v) sum += counts[v] * log_variance[v];
  return sum;
}

double smallest_correlation_eigenvalue(
    ConstMatrix sigma, int n, Matrix work, Matrix v, std::span<double> e) {
  for (int col = 0; col < n; ++col) {
    // Scaling goes into `work`, so `sigma` stays intact for the caller.
    for (int row = 0; row <= col; ++row)
      work(row, col) = sigma(row, col) / std::sqrt(sigma(row, row) * sigma(col, col));
  }
  linalg::jacobi(work, n, linalg::EigenOrder::as_found, v, e);
  // The eigenvalues come in no set order, and `e` may be longer than n, hence the scan of n
  // entries.
  return *std::min_element(e.begin(), e.begin() + n);
}

}  // namespace loomkin::models
