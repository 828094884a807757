/*
 * Computes the step that minimizes a quadratic model, by Cholesky where the Hessian is safely
 * positive definite and through its eigenvectors otherwise. The solver factors a copy, checks the
 * pivots and either runs two triangular solves or hands the untouched Hessian to the fallback. The
 * product helper also serves the restriction to a few directions.
 */
#include "linalg/newton_step.h"

#include <algorithm>
#include <cmath>

#include "linalg/cholesky.h"
#include "linalg/dot.h"
#include "linalg/jacobi.h"

namespace loomkin::linalg {
namespace {

// The step with |eigenvalue| floored, for a matrix that is not positive
// definite.
void floored_step(std::span<const double> h, std::span<const double> r, std::span<double> y) {
  const std::size_t m = r.size();
  const Eigensystem eigen = eigensystem(h, m);
  double largest = 0.0;
  for (double x : eigen.values) largest = std::max(largest, std::abs(x));
  // A zero matrix gets floor 1, which makes the step -r.
  const double floor = largest > 0.0 ? 1e-8 * largest : 1.0;
  // `r` is still read below, so it must not overlap `y`.
  std::fill(y.begin(), y.end(), 0.0);
  for (std::size_t k = 0; k < m; ++k) {
    const std::span<const double> q = std::span<const double>(eigen.vectors).subspan(k * m, m);
    // The absolute value keeps the step from going uphill: h = diag(2, -4) with r = (2, 4) gives y
    // = (-1, -1), where the plain solution has +1 second.
    const double c = -dot(q, r) / std::max(std::abs(eigen.values[k]), floor);
    for (std::size_t i = 0; i < m; ++i) y[i] += c * q[i];
  }
}

}  // namespace

std::vector<double> product(std::span<const double> m, std::span<const double> v) {
  const std::size_t n = v.size();
  std::vector<double> r(n, 0.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) r[i] += m[j * n + i] * v[j];
  return r;
}

std::vector<double> restricted(std::span<const double> m,
                               std::span<const double> z,
                               std::size_t n) {
  const std::size_t k = n == 0 ? 0 : z.size() / n;
  std::vector<double> out(k * k);
  for (std::size_t b = 0; b < k; ++b) {
    const std::vector<double> mz = product(m, z.subspan(b * n, n));
    for (std::size_t a = 0; a < k; ++a) out[b * k + a] = dot(z.subspan(a * n, n), mz);
  }
  return out;
}

bool newton_solve(std::span<const double> h, std::span<const double> r, std::span<double> y) {
  const std::size_t m = r.size();
  if (m == 0) return true;
  const int mi = static_cast<int>(m);
  std::vector<double> u(h.begin(), h.end());
  double logdet = 0.0;
  double largest = 0.0;
  for (std::size_t i = 0; i < m; ++i) largest = std::max(largest, h[i * m + i]);
  bool positive = chlsky(Matrix{u.data(), mi}, mi, logdet) == 0;
  // The diagonal holds 1/U(j, j); the pivots are U(j, j)^2.
  for (std::size_t j = 0; positive && j < m; ++j) {
    // For h = diag(1, 1e-13) the factorization succeeds, but the second pivot fails this relative
    // test and the fallback is used. After a failed factorization the zeroed diagonal is not read.
    const double pivot = 1.0 / (u[j * m + j] * u[j * m + j]);
    positive = pivot > 1e-12 * largest;
  }
  if (!positive) {
    floored_step(h, r, y);
    return false;
  }
  // U'U y = -r: forward with U', back with U.
  std::vector<double> t(m);
  for (std::size_t i = 0; i < m; ++i) {
    // u[i * m + k] is U(k, i); multiplying by the stored diagonal replaces a division.
    double s = -r[i];
    for (std::size_t k = 0; k < i; ++k) s -= u[i * m + k] * t[k];
    t[i] = s * u[i * m + i];
  }
  for (std::size_t i = m; i-- > 0;) {
    double s = t[i];
    for (std::size_t k = i + 1; k < m; ++k) s -= u[k * m + i] * y[k];
    y[i] = s * u[i * m + i];
  }
  return true;
}

}  // namespace loomkin::linalg
