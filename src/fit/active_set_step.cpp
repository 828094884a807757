/*
 * Minimizes a quadratic model under linear constraints by moving d from 0 through feasible points.
 * A pass treats the working set as equalities, finds the Newton step on the directions left free
 * and then either moves along it until a constraint blocks, which joins the working set, or, when
 * the step is negligible, drops the inequality with the most negative multiplier. It ends when no
 * multiplier asks for a release, when the curvature is not positive, or at the pass limit.
 */
#include "fit/active_set_step.h"

#include <algorithm>
#include <cmath>

#include "linalg/dot.h"
#include "linalg/newton_step.h"
#include "linalg/orthonormal_rows.h"

namespace loomkin::fit {
namespace {

using linalg::dot;
using linalg::product;

// OrthonormalRows' tolerance for a row that depends on the rows before it.
constexpr double kDependent = 1e-9;

}  // namespace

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
    // Dependent normals are dropped, earlier ones winning, so the rank equals the size of the
    // working set and the multipliers are unique.
    for (std::size_t i : active)
      if (rows.add(constraints[i].a, kDependent)) kept.push_back(i);
    active = kept;
    const std::vector<double> z = rows.complement();
    const std::size_t m = n - rows.rank();
    std::vector<double> r = product(h, s.d);
    for (std::size_t i = 0; i < n; ++i) r[i] += g[i];

    std::vector<double> p(n, 0.0);
    if (m > 0) {
      std::vector<double> rz(m), y(m);
      for (std::size_t a = 0; a < m; ++a) rz[a] = dot(std::span(z).subspan(a * n, n), r);
      s.positive_definite = linalg::newton_solve(linalg::restricted(h, z, n), rz, y);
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
        // An equality's multiplier may have either sign, so it stays. With tolerance 1e-9 and
        // inequality multipliers 0.2, -0.3 and -0.1, the second is released.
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
      // Equalities cannot block a step, so they hold only if the caller puts them in the starting
      // set.
      if (c.equality || std::ranges::find(active, i) != active.end()) continue;
      // A constraint whose normal depends on those of the working set (within
      // the tolerance that kept it out of it) meets p only by rounding: it
      // would block every step with alpha = 0 and hide the descent.
      const double ap = dot(c.a, p);
      // The negated comparison also skips a NaN product.
      if (!(ap < -kDependent * std::sqrt(dot(c.a, c.a) * dot(p, p)))) continue;
      // Clamping keeps rounding from making alpha negative. With slack 0.5, a'd = -0.2 and a'p =
      // -0.6, room is 0.3 and alpha at most 0.5.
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
  const std::vector<double> hd = product(h, s.d);
  s.predicted_decrease = -(dot(g, s.d) + 0.5 * dot(s.d, hd));
  return s;
}

}  // namespace loomkin::fit
