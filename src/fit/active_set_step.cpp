#include "fit/active_set_step.h"

#include <algorithm>
#include <cmath>

#include "linalg/cholesky.h"
#include "linalg/dot.h"
#include "linalg/orthonormal_rows.h"
#include "models/jacobi.h"

namespace loomkin::fit {
namespace {

using linalg::dot;

// OrthonormalRows' tolerance for a row that depends on the rows before it.
constexpr double kDependent = 1e-9;

// m x v for a column-major n x n matrix.
std::vector<double> times(std::span<const double> m, std::span<const double> v) {
  const std::size_t n = v.size();
  std::vector<double> r(n, 0.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) r[i] += m[j * n + i] * v[j];
  return r;
}

// The step with |eigenvalue| floored, for a matrix that is not positive
// definite.
void floored_step(std::span<const double> h, std::span<const double> r, std::span<double> y) {
  const std::size_t m = r.size();
  const int mi = static_cast<int>(m);
  std::vector<double> a(h.begin(), h.end()), v(m * m), e(m);
  models::jacobi(models::Matrix{a.data(), mi}, mi, models::EigenOrder::as_found,
                 models::Matrix{v.data(), mi}, e);
  double largest = 0.0;
  for (double x : e) largest = std::max(largest, std::abs(x));
  const double floor = largest > 0.0 ? 1e-8 * largest : 1.0;
  std::fill(y.begin(), y.end(), 0.0);
  for (std::size_t k = 0; k < m; ++k) {
    const std::span<const double> q = std::span<const double>(v).subspan(k * m, m);
    const double c = -dot(q, r) / std::max(std::abs(e[k]), floor);
    for (std::size_t i = 0; i < m; ++i) y[i] += c * q[i];
  }
}

}  // namespace

std::vector<double> restricted(std::span<const double> m,
                               std::span<const double> z,
                               std::size_t n) {
  const std::size_t k = n == 0 ? 0 : z.size() / n;
  std::vector<double> out(k * k);
  for (std::size_t b = 0; b < k; ++b) {
    const std::vector<double> mz = times(m, z.subspan(b * n, n));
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
  bool positive = linalg::chlsky(linalg::MatrixView(u.data(), mi), mi, logdet) == 0;
  // The diagonal holds 1/U(j, j); the pivots are U(j, j)^2.
  for (std::size_t j = 0; positive && j < m; ++j) {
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

ActiveSetStep active_set_step(std::span<const double> g,
                              std::span<const double> h,
                              std::span<const LinearConstraint> constraints,
                              std::vector<std::size_t> active,
                              double tolerance) {
  const std::size_t n = g.size();
  ActiveSetStep s;
  s.d.assign(n, 0.0);
  s.multipliers.assign(constraints.size(), 0.0);
  const std::size_t limit = 4 * (n + constraints.size()) + 10;
  for (std::size_t iteration = 0; iteration < limit; ++iteration) {
    linalg::OrthonormalRows rows(n);
    std::vector<std::size_t> kept;
    for (std::size_t i : active)
      if (rows.add(constraints[i].a, kDependent)) kept.push_back(i);
    active = kept;
    const std::vector<double> z = rows.complement();
    const std::size_t m = n - rows.rank();
    std::vector<double> r = times(h, s.d);
    for (std::size_t i = 0; i < n; ++i) r[i] += g[i];

    std::vector<double> p(n, 0.0);
    if (m > 0) {
      std::vector<double> rz(m), y(m);
      for (std::size_t a = 0; a < m; ++a) rz[a] = dot(std::span(z).subspan(a * n, n), r);
      s.positive_definite = newton_solve(restricted(h, z, n), rz, y);
      for (std::size_t a = 0; a < m; ++a)
        for (std::size_t i = 0; i < n; ++i) p[i] += z[a * n + i] * y[a];
    } else {
      s.positive_definite = true;
    }

    double size = 0.0, scale = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      size = std::max(size, std::abs(p[i]));
      scale = std::max(scale, std::abs(s.d[i]));
    }
    if (size <= 1e-12 * scale) {
      const std::vector<double> lambda = rows.coefficients(r);
      std::fill(s.multipliers.begin(), s.multipliers.end(), 0.0);
      std::size_t worst = active.size();
      double most_negative = -tolerance;
      for (std::size_t k = 0; k < active.size(); ++k) {
        s.multipliers[active[k]] = lambda[k];
        if (!constraints[active[k]].equality && lambda[k] < most_negative) {
          most_negative = lambda[k];
          worst = k;
        }
      }
      if (worst == active.size()) break;
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(worst));
      continue;
    }

    double alpha = 1.0;
    std::size_t blocking = constraints.size();
    for (std::size_t i = 0; i < constraints.size(); ++i) {
      const LinearConstraint& c = constraints[i];
      if (c.equality || std::ranges::find(active, i) != active.end()) continue;
      // A constraint whose normal depends on those of the working set (within
      // the tolerance that kept it out of it) meets p only by rounding: it
      // would block every step with alpha = 0 and hide the descent.
      const double ap = dot(c.a, p);
      if (!(ap < -kDependent * std::sqrt(dot(c.a, c.a) * dot(p, p)))) continue;
      const double room = std::max(c.slack + dot(c.a, s.d), 0.0);
      if (room / -ap < alpha) {
        alpha = room / -ap;
        blocking = i;
      }
    }
    for (std::size_t i = 0; i < n; ++i) s.d[i] += alpha * p[i];
    if (blocking < constraints.size()) active.push_back(blocking);
    // A step without positive curvature is an estimate; it is not refined.
    if (!s.positive_definite) break;
  }
  s.active = active;
  const std::vector<double> hd = times(h, s.d);
  s.predicted_decrease = -(dot(g, s.d) + 0.5 * dot(s.d, hd));
  return s;
}

}  // namespace loomkin::fit
