#include "fit/final_point_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/active_set_step.h"
#include "linalg/jacobi.h"
#include "linalg/newton_step.h"
#include "linalg/orthonormal_rows.h"

namespace loomkin::fit {
namespace {

// A parameter moves the objective by less than this (relative to max(1,
// |FX|)) over a change of its own scale, to first and to second order: the
// data do not identify it.
constexpr double kUnidentified = 1e-10;
// Constraints and bounds this close (scaled) start the working set.
constexpr double kActive = 1e-10;
// A free parameter whose unit direction keeps less than this of its length
// on the free directions is determined by the active bounds and constraints.
constexpr double kDetermined = 1e-6;
// A bound's multiplier (in units of the parameter's scale, relative to
// max(1, |FX|)) above this: the data push against the bound.
constexpr double kPushing = 1e-6;
// Curvature on the free directions within this multiple of the noise of the
// second differences (the largest asymmetry of the two differences of an
// element, scaled), or below this fraction of the largest curvature, is no
// curvature: the data do not identify that direction (a ridge).
constexpr double kNoiseMultiple = 10.0;
constexpr double kRankFloor = 1e-9;
// Second differences noisier than this fraction of the largest curvature
// tell no ridge from a point where the likelihood is not smooth (a spike).
constexpr double kUnreliable = 1e-3;
// The parameters of a ridge: those with at least this share of the largest
// component of its direction.
constexpr double kRidgeMember = 0.1;

// The least size of each free parameter.
std::vector<double> least_sizes(const FreeParameters& free, const FinalPoint& point) {
  std::vector<double> s(free.size(), 1.0);
  if (!point.scale.empty())
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = point.scale[free.xall_index(k)];
  return s;
}

// The scale of each free parameter: the step of the quadratic model is
// taken in units of max(|x|, its least size).
std::vector<double> scales(const FreeParameters& free,
                           std::span<const double> xall,
                           std::span<const double> least) {
  std::vector<double> s(free.size());
  for (std::size_t k = 0; k < s.size(); ++k)
    s[k] = std::max(std::abs(xall[free.xall_index(k)]), least[k]);
  return s;
}

std::vector<bool> unidentified(const FirstDerivatives& d,
                               const SecondDerivatives& h,
                               std::span<const double> s) {
  const std::size_t n = s.size();
  const double tolerance = kUnidentified * std::max(1.0, std::abs(d.fx));
  std::vector<bool> flat(n);
  for (std::size_t k = 0; k < n; ++k) {
    bool zero = std::abs(d.g[k]) * s[k] <= tolerance;
    for (std::size_t j = 0; zero && j < n; ++j)
      zero = std::abs(h.f[k * n + j]) * s[k] * s[j] <= tolerance;
    flat[k] = zero;
  }
  return flat;
}

// The linear constraints of the step in scaled coordinates (d_k in units of
// s_k): the constraints in force, the bounds, and d_k = 0 for a parameter
// the data do not identify. `source` tells which nonlinear constraint each
// one linearizes (nc: a bound or a fixed parameter).
struct LinearizedConstraints {
  std::vector<LinearConstraint> list;
  std::vector<std::size_t> source;
  std::vector<std::size_t> start;  // the working set to start from
  // Per constraint: the free parameter whose bound it is (n: none) and
  // whether that is its upper bound.
  std::vector<std::size_t> bound_of;
  std::vector<bool> upper;
};

LinearizedConstraints linearize(const FirstDerivatives& d,
                                const FreeParameters& free,
                                const FinalPoint& point,
                                std::span<const double> s,
                                const std::vector<bool>& flat) {
  const std::size_t n = s.size();
  const std::size_t nc = d.cc.size();
  LinearizedConstraints l;
  auto add = [&](std::vector<double> a, double slack, bool equality, std::size_t source,
                 std::size_t bound_of = std::numeric_limits<std::size_t>::max(),
                 bool upper = false) {
    if (equality || slack <= kActive) l.start.push_back(l.list.size());
    l.list.push_back({std::move(a), std::max(slack, 0.0), equality});
    l.source.push_back(source);
    l.bound_of.push_back(bound_of);
    l.upper.push_back(upper);
  };
  if (point.constraints)
    for (std::size_t i = 0; i < nc; ++i) {
      std::vector<double> a(n);
      for (std::size_t k = 0; k < n; ++k) a[k] = d.a[i * n + k] * s[k];
      add(std::move(a), d.cc[i], i < point.ics.size() && point.ics[i] == 0, i);
    }
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> e(n, 0.0);
    e[k] = 1.0;
    if (flat[k]) {
      add(e, 0.0, true, nc);
      continue;
    }
    const std::size_t i = free.xall_index(k);
    add(e, (point.xall[i] - point.lower[i]) / s[k], false, nc, k, false);
    e[k] = -1.0;
    add(e, (point.upper[i] - point.xall[i]) / s[k], false, nc, k, true);
  }
  return l;
}

double violation(const FirstDerivatives& d, const FreeParameters& free, const FinalPoint& point) {
  double v = 0.0;
  if (point.constraints)
    for (std::size_t i = 0; i < d.cc.size(); ++i) {
      const bool equality = i < point.ics.size() && point.ics[i] == 0;
      v = std::max(v, equality ? std::abs(d.cc[i]) : -d.cc[i]);
    }
  for (std::size_t k = 0; k < free.size(); ++k) {
    const std::size_t i = free.xall_index(k);
    v = std::max({v, point.lower[i] - point.xall[i], point.xall[i] - point.upper[i]});
  }
  return v;
}

// The bounds of the final working set that the end point is at and whose
// multipliers say that the data push against them, in parameter order (a
// bound that only the predicted step reaches holds nothing at the point).
std::vector<HeldAtBound> held_at_bound(const LinearizedConstraints& l,
                                       const ActiveSetStep& step,
                                       const FreeParameters& free,
                                       const FinalPoint& point,
                                       double fx) {
  const double pushing = kPushing * std::max(1.0, std::abs(fx));
  std::vector<HeldAtBound> held;
  for (std::size_t i : step.active) {
    if (l.bound_of[i] == std::numeric_limits<std::size_t>::max() || !(l.list[i].slack <= kActive) ||
        !(step.multipliers[i] > pushing))
      continue;
    const std::size_t x = free.xall_index(l.bound_of[i]);
    held.push_back({x, l.upper[i], l.upper[i] ? point.upper[x] : point.lower[x]});
  }
  std::ranges::sort(held, {}, &HeldAtBound::parameter);
  return held;
}

// The statuses of the nonlinear constraints in force; a multiplier counts as
// positive as a bound's does.
std::vector<ConstraintStatus> constraint_statuses(const LinearizedConstraints& l,
                                                  const ActiveSetStep& step,
                                                  const FirstDerivatives& d,
                                                  const FinalPoint& point) {
  std::vector<ConstraintStatus> statuses;
  if (!point.constraints) return statuses;
  const double pushing = kPushing * std::max(1.0, std::abs(d.fx));
  for (std::size_t i = 0; i < d.cc.size(); ++i)
    statuses.push_back({i, d.cc[i], i < point.ics.size() && point.ics[i] == 0});
  for (std::size_t i : step.active) {
    if (l.source[i] >= d.cc.size()) continue;
    ConstraintStatus& c = statuses[l.source[i]];
    c.active = true;
    c.multiplier = step.multipliers[i];
    c.binding = !c.equality && c.multiplier > pushing;
  }
  return statuses;
}

// Adds d'r = 0 for the direction r (scaled coordinates), to the working set
// from the start.
void add_equality(LinearizedConstraints& l, std::vector<double> r, std::size_t nc) {
  l.start.push_back(l.list.size());
  l.list.push_back({std::move(r), 0.0, true});
  l.source.push_back(nc);
  l.bound_of.push_back(std::numeric_limits<std::size_t>::max());
  l.upper.push_back(false);
}

// The Hessian of the Lagrangian FX - sum lambda_i CC(i), scaled.
std::vector<double> lagrangian_hessian(const SecondDerivatives& h,
                                       std::span<const double> lambda,
                                       std::span<const double> s) {
  const std::size_t n = s.size();
  std::vector<double> m(h.f);
  for (std::size_t i = 0; i < lambda.size(); ++i)
    if (lambda[i] != 0.0)
      for (std::size_t e = 0; e < n * n; ++e) m[e] -= lambda[i] * h.c[i * n * n + e];
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) m[j * n + i] *= s[i] * s[j];
  return m;
}

// The multipliers of the nonlinear constraints among those of the step.
std::vector<double> constraint_multipliers(const LinearizedConstraints& l,
                                           const ActiveSetStep& step,
                                           std::size_t nc) {
  std::vector<double> lambda(nc, 0.0);
  for (std::size_t i = 0; i < l.list.size(); ++i)
    if (l.source[i] < nc) lambda[l.source[i]] = step.multipliers[i];
  return lambda;
}

// The covariance matrix on the free directions of the final working set,
// and the projected gradient.
// The free directions of the final working set: an orthonormal basis Z
// (n x m, scaled coordinates) and the Hessian restricted to it.
struct FreeDirections {
  std::vector<double> z;
  std::size_t m = 0;
  std::vector<double> hz;  // Z' H Z, m x m
};

FreeDirections free_directions(const LinearizedConstraints& l,
                               const ActiveSetStep& step,
                               std::span<const double> hessian,
                               std::size_t n) {
  linalg::OrthonormalRows rows(n);
  for (std::size_t i : step.active) rows.add(l.list[i].a);
  FreeDirections f;
  f.z = rows.complement();
  f.m = n - rows.rank();
  f.hz = linalg::restricted(hessian, f.z, n);
  return f;
}

void covariance_on_free_directions(const FreeDirections& free,
                                   std::span<const double> g,
                                   std::span<const double> s,
                                   const std::vector<bool>& flat,
                                   FinalPointAnalysis& out) {
  const std::size_t n = s.size();
  const std::vector<double>& z = free.z;
  const std::size_t m = free.m;

  std::vector<double> projected(n, 0.0);
  for (std::size_t a = 0; a < m; ++a) {
    const std::span<const double> za = std::span(z).subspan(a * n, n);
    double c = 0.0;
    for (std::size_t i = 0; i < n; ++i) c += za[i] * g[i];
    for (std::size_t i = 0; i < n; ++i) projected[i] += c * za[i];
  }
  for (std::size_t k = 0; k < n; ++k)
    out.verdict.max_gradient = std::max(out.verdict.max_gradient, std::abs(projected[k] / s[k]));

  FinalCovariance& c = out.covariance;
  c.cov.assign(n * n, 0.0);
  c.estimable.assign(n, 0);
  std::vector<double> inverse(m * m), column(m), unit(m);
  const std::vector<double>& hz = free.hz;
  c.obtained = true;
  for (std::size_t b = 0; b < m && c.obtained; ++b) {
    std::fill(unit.begin(), unit.end(), 0.0);
    unit[b] = -1.0;
    c.obtained = linalg::newton_solve(hz, unit, column);
    std::copy(column.begin(), column.end(), inverse.begin() + static_cast<std::ptrdiff_t>(b * m));
  }
  out.verdict.positive_definite = c.obtained;
  if (!c.obtained) return;
  for (std::size_t k = 0; k < n; ++k) {
    double kept = 0.0;
    for (std::size_t a = 0; a < m; ++a) kept += z[a * n + k] * z[a * n + k];
    c.estimable[k] = !flat[k] && std::sqrt(kept) > kDetermined;
  }
  // cov = S Z Hz^-1 Z' S.
  for (std::size_t j = 0; j < n; ++j) {
    if (!c.estimable[j]) continue;
    for (std::size_t i = 0; i < n; ++i) {
      if (!c.estimable[i]) continue;
      double v = 0.0;
      for (std::size_t b = 0; b < m; ++b)
        for (std::size_t a = 0; a < m; ++a) v += z[a * n + i] * inverse[b * m + a] * z[b * n + j];
      c.cov[j * n + i] = v * s[i] * s[j];
    }
  }
}

// The directions (scaled coordinates, unit length) on the free directions
// along which the curvature is within the noise of the second differences
// and the gradient `g` (scaled) predicts no decrease of -2 ln L above the
// tolerance even at that curvature.
std::vector<std::vector<double>> ridge_directions(const FreeDirections& free,
                                                  const SecondDerivatives& h,
                                                  std::span<const double> s,
                                                  std::span<const double> g) {
  const std::size_t n = s.size(), m = free.m;
  if (m == 0) return {};
  double noise = 0.0;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i)
      noise = std::max(noise, h.asymmetry[j * n + i] * s[i] * s[j]);
  const auto [e, v] = linalg::eigensystem(free.hz, m);
  double largest = 0.0;
  for (const double x : e) largest = std::max(largest, std::abs(x));
  if (!(noise <= kUnreliable * largest)) return {};
  const double limit = std::max(kNoiseMultiple * noise, kRankFloor * largest);
  std::vector<std::vector<double>> ridges;
  for (std::size_t b = 0; b < m; ++b) {
    if (!(std::abs(e[b]) <= limit)) continue;
    std::vector<double> r(n, 0.0);
    for (std::size_t c = 0; c < m; ++c)
      for (std::size_t i = 0; i < n; ++i) r[i] += free.z[c * n + i] * v[b * m + c];
    double slope = 0.0;
    for (std::size_t i = 0; i < n; ++i) slope += g[i] * r[i];
    // -2 ln L falls by slope^2 / curvature along r (FX by half of it).
    if (slope * slope > kConvergedDecrease * limit) continue;
    ridges.push_back(std::move(r));
  }
  return ridges;
}

// The free parameters (indices) of a ridge direction.
std::vector<std::size_t> ridge_members(std::span<const double> r) {
  double largest = 0.0;
  for (const double x : r) largest = std::max(largest, std::abs(x));
  std::vector<std::size_t> members;
  for (std::size_t k = 0; k < r.size(); ++k)
    if (std::abs(r[k]) >= kRidgeMember * largest) members.push_back(k);
  return members;
}

// Adds a group of parameters not separately identified; groups that share a
// parameter become one.
void add_combination(std::vector<std::vector<std::size_t>>& groups, std::vector<std::size_t> c) {
  for (auto g = groups.begin(); g != groups.end();) {
    if (std::ranges::find_first_of(*g, c) == g->end()) {
      ++g;
      continue;
    }
    c.insert(c.end(), g->begin(), g->end());
    g = groups.erase(g);
  }
  std::ranges::sort(c);
  c.erase(std::unique(c.begin(), c.end()), c.end());
  groups.push_back(std::move(c));
}

// The direction (along the free parameters, in their own units) of the most
// negative curvature on the free directions; empty when there is none.
std::vector<double> negative_curvature(const FreeDirections& free, std::span<const double> s) {
  const std::size_t n = s.size(), m = free.m;
  if (m == 0) return {};
  const auto [e, v] = linalg::eigensystem(free.hz, m);
  const std::size_t k = static_cast<std::size_t>(std::ranges::min_element(e) - e.begin());
  if (!(e[k] < 0.0)) return {};
  std::vector<double> d(n, 0.0);
  for (std::size_t b = 0; b < m; ++b)
    for (std::size_t i = 0; i < n; ++i) d[i] += free.z[b * n + i] * v[k * m + b] * s[i];
  return d;
}

// Where the curvature is negative the quadratic model predicts nothing; the
// decrease of -2 ln L is then the best found by stepping along the direction
// both ways (steps of 1e-3 to 4 times the parameters' scale), at points within
// the bounds, the constraints (to EPSCC) and the positive-definite region.
double decrease_along(const GradientModel& model,
                      const FreeParameters& free,
                      const FinalPoint& point,
                      std::span<const double> direction,
                      double fx,
                      const std::function<std::int32_t()>& non_positive_definite,
                      int& evaluations) {
  const std::size_t nall = point.xall.size();
  std::vector<double> x(nall), gx(nall), cc(point.nc), cjac(point.nc * nall);
  double best = fx;
  for (const double sign : {1.0, -1.0}) {
    for (double t = 1e-3; t <= 4.0; t *= 2.0) {
      std::copy(point.xall.begin(), point.xall.end(), x.begin());
      bool inside = true;
      for (std::size_t k = 0; k < free.size(); ++k) {
        free.move(x, k, sign * t * direction[k]);
        const std::size_t i = free.xall_index(k);
        inside = inside && x[i] >= point.lower[i] && x[i] <= point.upper[i];
      }
      if (!inside) break;
      double f = 0.0;
      model(f, x, gx, cc, cjac);
      ++evaluations;
      bool feasible = std::isfinite(f) && (!non_positive_definite || non_positive_definite() == 0);
      for (std::size_t i = 0; point.constraints && i < cc.size(); ++i) {
        const bool equality = i < point.ics.size() && point.ics[i] == 0;
        feasible = feasible && (equality ? std::abs(cc[i]) : -cc[i]) <= point.epscc;
      }
      if (feasible) best = std::min(best, f);
    }
  }
  return 2.0 * (fx - best);
}

}  // namespace

FinalPointAnalysis analyse_final_point(const GradientModel& model,
                                       const FreeParameters& free,
                                       const FinalPoint& point,
                                       const std::function<std::int32_t()>& non_positive_definite) {
  FinalPointAnalysis out;
  const std::size_t n = free.size();
  const FirstDerivatives d = first_derivatives(model, free, point.xall, point.nc);
  out.verdict.non_positive_definite = non_positive_definite ? non_positive_definite() : 0;
  std::vector<double> lower(n), upper(n);
  for (std::size_t k = 0; k < n; ++k) {
    lower[k] = point.lower[free.xall_index(k)];
    upper[k] = point.upper[free.xall_index(k)];
  }
  const std::vector<double> least = least_sizes(free, point);
  const SecondDerivatives h = second_derivatives(model, free, point.xall, d, lower, upper, least);
  out.evaluations = static_cast<int>(1 + 2 * n);

  const std::vector<double> s = scales(free, point.xall, least);
  std::vector<bool> flat = unidentified(d, h, s);
  LinearizedConstraints l = linearize(d, free, point, s, flat);
  std::vector<double> g(n);
  for (std::size_t k = 0; k < n; ++k) g[k] = d.g[k] * s[k];

  // The multipliers of the first step give the Lagrangian's curvature for
  // the second.
  const double tolerance = 1e-9 * std::max(1.0, std::abs(d.fx));
  ActiveSetStep step = active_set_step(g, lagrangian_hessian(h, {}, s), l.list, l.start, tolerance);
  std::vector<double> hessian =
      lagrangian_hessian(h, constraint_multipliers(l, step, d.cc.size()), s);
  if (point.constraints) step = active_set_step(g, hessian, l.list, l.start, tolerance);

  Verdict& v = out.verdict;
  for (std::size_t k = 0; k < n; ++k)
    if (flat[k]) v.unidentified.push_back(free.xall_index(k));
  FreeDirections directions = free_directions(l, step, hessian, n);
  // Where only a combination of parameters is identified, the step and the
  // covariance keep to the directions the data identify; the parameters of
  // the combination have no standard errors.
  const std::vector<std::vector<double>> ridges = ridge_directions(directions, h, s, g);
  for (const std::vector<double>& r : ridges) {
    std::vector<std::size_t> members;
    for (std::size_t k : ridge_members(r)) {
      members.push_back(free.xall_index(k));
      if (!flat[k]) v.unidentified.push_back(free.xall_index(k));
      flat[k] = true;
    }
    if (members.size() > 1) add_combination(v.combinations, std::move(members));
    add_equality(l, r, d.cc.size());
  }
  if (!ridges.empty()) {
    step = active_set_step(g, hessian, l.list, l.start, tolerance);
    directions = free_directions(l, step, hessian, n);
  }
  std::ranges::sort(v.unidentified);
  v.unidentified.erase(std::unique(v.unidentified.begin(), v.unidentified.end()),
                       v.unidentified.end());
  v.predicted_decrease = 2.0 * std::max(0.0, step.predicted_decrease);
  v.constraint_violation = violation(d, free, point);
  v.held_at_bound = held_at_bound(l, step, free, point, d.fx);
  v.constraints = constraint_statuses(l, step, d, point);
  covariance_on_free_directions(directions, g, s, flat, out);
  v.positive_definite = v.positive_definite && step.positive_definite;
  if (!v.positive_definite) {
    const std::vector<double> down = negative_curvature(directions, s);
    v.saddle = !down.empty();
    if (!down.empty())
      v.predicted_decrease = std::max(
          v.predicted_decrease,
          decrease_along(model, free, point, down, d.fx, non_positive_definite, out.evaluations));
  }
  v.converged = v.predicted_decrease <= kConvergedDecrease &&
                v.constraint_violation <= point.epscc && v.positive_definite &&
                v.non_positive_definite == 0 && std::isfinite(d.fx);
  return out;
}

}  // namespace loomkin::fit
