// How close a positive-definite family covariance matrix S is to singular,
// judged in the units of its own diagonal: by the smallest eigenvalue of its
// correlation matrix R = D^-1/2 S D^-1/2 (D = diag S). Rescaling any of the
// variables leaves R as it is, so the judgement does not depend on the
// units of the data.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "models/matrix_view.h"

namespace loomkin::models {

// A smallest eigenvalue of R below this is no likelihood where the fit
// guards against it. Measurement error independent across the values, of
// even a thousandth of each variable's standard deviation, adds 1e-6 to
// every eigenvalue of R; a matrix below that claims the family's values
// determine one another more exactly than anything measured does. The
// likelihood of a normal model grows without bound as its matrix nears
// singular, so a fit that runs there runs up a spike, not to an optimum;
// the optima of real and simulated data lie orders of magnitude above (0.1
// to 0.6 in the test fixtures).
inline constexpr double kRelativeEigenvalueFloor = 1.0e-6;

struct NearSingularity {
  bool below_floor = false;  // the smallest eigenvalue of R is below kRelativeEigenvalueFloor
  // A lower bound of that eigenvalue: 1 / tr(R^-1), or the eigenvalue itself
  // where it had to be computed.
  double lower_bound = 0.0;
};

// For the positive-definite n x n matrix S (n at most kMaxFamilyValues) in
// the upper triangle of `sigma`, ln det R (ln det S less the logarithms of
// its diagonal) and the inverse X of its Cholesky factor (upper triangular,
// S^-1 = X X'). The eigenvalues of R sum to n, so the others' product is at
// most (n / (n - 1))^(n - 1) < e and the smallest is at least det R / e:
// that settles most matrices at no cost. Otherwise, from tr(R^-1) = sum of
// S_ii (S^-1)_ii, it lies in [1 / tr, n / tr]; only when the floor lies in
// that range are the eigenvalues of R computed (`work`, `v`, `e` work space,
// n x n and n).
NearSingularity near_singularity(ConstMatrix sigma,
                                 double log_det_r,
                                 ConstMatrix x,
                                 int n,
                                 Matrix work,
                                 Matrix v,
                                 std::span<double> e);

// The logarithms of the variances of a NormalModel's six variables, and the
// sum of the logarithms of the diagonal of a family matrix with the count
// vector `counts` from them.
std::array<double, 6> log_variances(std::span<const double, 6> variances);
double log_diagonal(const std::int32_t* counts, const std::array<double, 6>& log_variance);

// The smallest eigenvalue of R for the matrix S in the upper triangle of
// `sigma` (positive diagonal).
double smallest_correlation_eigenvalue(
    ConstMatrix sigma, int n, Matrix work, Matrix v, std::span<double> e);

}  // namespace loomkin::models
