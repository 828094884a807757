#include "fit/polish.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "fit/model_table.h"
#include "fit/positive_definite_guard.h"
#include "io/record_io.h"
#include "optim/equalities.h"
#include "optim/slsqp.h"

namespace loomkin::fit {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// Violation a point may have and still count as feasible for the minimizer.
constexpr double kFeasibilityTolerance = 1e-8;
constexpr std::int32_t kEvaluationsPerParameter = 100;
// Runs of the minimizer, each from the best point of the one before with a
// fresh quasi-Newton matrix, while a run still lowers -2 ln L by more than
// the tolerance.
constexpr int kMaxRuns = 5;
// An equality whose gradient keeps less than this fraction of its length
// off the span of the earlier equalities' gradients repeats them.
constexpr double kDependentEquality = 1e-8;
// Relative step of the difference that estimates a missing scale.
constexpr double kCurvatureStep = 1e-5;

// The model over the parameters the cards iterate (the roots of the
// equalities): XALL is the model's vector, filled from X and the equalities
// at every evaluation; the gradient of a root sums those of its followers.
class ModelProblem final : public optim::SlsqpProblem {
 public:
  ModelProblem(ModelGradient gradient,
               optim::ModelFunction model,
               std::span<double> xall,
               std::span<const std::int32_t> itp,
               std::size_t nc)
      : gradient_(gradient),
        model_(model),
        xall_(xall),
        itp_(itp),
        owner_(xall.size(), -1),
        scales_(xall.size(), 1.0),
        lower_(xall.size(), -HUGE_VAL),
        upper_(xall.size(), HUGE_VAL),
        gx_(xall.size()),
        cjac_(nc * xall.size()) {
    for (std::size_t i = 0; i < itp.size(); ++i)
      if (itp[i] == 1) roots_.push_back(i);
    for (std::size_t i = 0; i < itp.size(); ++i) owner_[i] = owner_of(i);
  }

  std::span<const std::size_t> roots() const { return roots_; }
  // The minimizer works on x / scale; x stays within [lower, upper] however
  // the products round.
  void set_scales(std::span<const double> scales,
                  std::span<const double> lower,
                  std::span<const double> upper) {
    scales_.assign(scales.begin(), scales.end());
    lower_.assign(lower.begin(), lower.end());
    upper_.assign(upper.begin(), upper.end());
  }
  double scale(std::size_t k) const { return scales_[k]; }
  std::int32_t evaluations() const { return evaluations_; }
  // The position in X of the root parameter i follows, or -1.
  int owner(std::size_t i) const { return owner_[i]; }

  double evaluate(std::span<const double> x,
                  std::span<double> grad,
                  std::span<double> c,
                  std::span<double> jac) override {
    for (std::size_t k = 0; k < roots_.size(); ++k)
      xall_[roots_[k]] = std::clamp(scales_[k] * x[k], lower_[k], upper_[k]);
    optim::apply_equalities(xall_, itp_);
    double fx = 0.0;
    if (grad.empty())
      model_(fx, xall_, c);
    else
      gradient_(fx, xall_, gx_, c, cjac_);
    ++evaluations_;
    if (families_without_likelihood() != 0 || !std::isfinite(fx)) return kNoValue;
    if (grad.empty()) return fx;
    const std::size_t m = c.size();
    std::fill(grad.begin(), grad.end(), 0.0);
    std::fill(jac.begin(), jac.end(), 0.0);
    for (std::size_t i = 0; i < xall_.size(); ++i) {
      if (owner_[i] < 0) continue;
      const auto k = static_cast<std::size_t>(owner_[i]);
      grad[k] += scales_[k] * gx_[i];
      for (std::size_t r = 0; r < m; ++r) jac[r + m * k] += scales_[k] * cjac_[r + m * i];
    }
    return fx;
  }

  // Puts back the whole parameter vector `saved` and evaluates there (value
  // only), so that the model areas hold that point.
  void restore(std::span<const double> saved, std::span<double> c) {
    std::ranges::copy(saved, xall_.begin());
    double fx = 0.0;
    model_(fx, xall_, c);
    ++evaluations_;
  }

 private:
  // The iterated parameter that leads i; -1 for a fixed one.
  int owner_of(std::size_t i) const {
    const std::size_t leader = optim::leader(itp_, i);
    if (leader == optim::kNoLeader || itp_[leader] != 1) return -1;
    return static_cast<int>(std::ranges::find(roots_, leader) - roots_.begin());
  }

  ModelGradient gradient_;
  optim::ModelFunction model_;
  std::span<double> xall_;
  std::span<const std::int32_t> itp_;
  std::vector<std::size_t> roots_;
  std::vector<int> owner_;
  std::vector<double> scales_, lower_, upper_, gx_, cjac_;
  std::int32_t evaluations_ = 0;
};

// Scales that make the curvature of FX about 1 in every direction: the
// standard errors of the optimizer's covariance matrix (in a polished fit
// the inverse of its quasi-Newton matrix) where it has them (the parameters
// still iterated at its end), 0 elsewhere.
std::vector<double> covariance_scales(const ModelFitOptions& options,
                                      const optim::AlminiArrays& a,
                                      std::span<const std::size_t> roots) {
  std::vector<double> scales(roots.size(), 0.0);
  if (options.ivar != 1) return scales;
  const auto ld = static_cast<std::size_t>(a.maxitp);
  for (std::size_t k = 0; k < roots.size(); ++k) {
    if (a.itp[roots[k]] != 1) continue;
    const auto p = static_cast<std::size_t>(
        std::count(a.itp.begin(), a.itp.begin() + static_cast<std::ptrdiff_t>(roots[k]), 1));
    const double variance = a.cov[p + p * ld];
    if (std::isfinite(variance) && variance > 0.0) scales[k] = std::sqrt(variance);
  }
  return scales;
}

// From a saddle along parameter k (the value falls both ways, so the
// gradient alone never leaves it): the lowest of the points 1/8, 1/16, ...,
// 1/1024 of the way to the far bound, when it is below `f`. Returns the value
// at X, X(k) moved there.
double leave_saddle(ModelProblem& problem,
                    std::span<double> x,
                    std::size_t k,
                    double f,
                    std::span<const double> lower,
                    std::span<const double> upper,
                    std::span<double> c) {
  const double origin = x[k];
  const double reach =
      upper[k] - origin > origin - lower[k] ? upper[k] - origin : lower[k] - origin;
  double best = origin;
  for (double fraction = 0.125; fraction >= 1.0 / 1024.0; fraction /= 2.0) {
    x[k] = origin + fraction * reach;
    const double ft = problem.evaluate(x, {}, c, {});
    if (std::isfinite(ft) && ft < f) {
      f = ft;
      best = x[k];
    }
  }
  x[k] = best;
  return f;
}

// The scales the covariance matrix did not give, from the curvature along
// each such parameter: a forward difference of the exact gradient at X (in
// the unscaled problem, whose gradient at X is `g`), taken towards the
// inside of the bounds, its step relative to max(|X(k)|, least(k)); the
// least size where the curvature is not positive. Where it is negative X is
// a saddle along the parameter, and X(k) leaves it; `g` is then the
// gradient at the new X, from which the later curvatures are taken. Returns
// the value at X.
double fill_missing_scales(ModelProblem& problem,
                           std::span<double> scales,
                           std::span<double> x,
                           double f,
                           std::span<double> g,
                           std::span<const double> lower,
                           std::span<const double> upper,
                           std::span<const double> least,
                           std::span<double> c) {
  std::vector<double> xt(x.begin(), x.end()), gt(x.size()), jac(c.size() * x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (scales[k] > 0.0) continue;
    scales[k] = least[k];
    double step = kCurvatureStep * std::max(std::abs(x[k]), least[k]);
    if (x[k] + step > upper[k]) step = -step;
    xt[k] = x[k] + step;
    const double ft = problem.evaluate(xt, gt, c, jac);
    xt[k] = x[k];
    if (!std::isfinite(ft)) continue;
    const double curvature = (gt[k] - g[k]) / step;
    if (curvature > 0.0) {
      scales[k] = 1.0 / std::sqrt(curvature);
    } else if (curvature < 0.0) {
      f = leave_saddle(problem, x, k, f, lower, upper, c);
      if (x[k] != xt[k]) problem.evaluate(x, g, c, jac);
      xt[k] = x[k];
    }
  }
  return f;
}

// The constraints in the sense of INLC: none with 0; inequalities with 1;
// with 2 those the optimizer made equalities (violated at its start).
std::vector<optim::ConstraintKind> constraint_kinds(std::int32_t inlc,
                                                    std::span<const std::int32_t> ics) {
  using K = optim::ConstraintKind;
  std::vector<K> kinds(ics.size(), inlc == 0 ? K::ignored : K::inequality);
  if (inlc == 2)
    for (std::size_t i = 0; i < ics.size(); ++i)
      if (ics[i] == 0) kinds[i] = K::equality;
  return kinds;
}

// The kinds handed to the minimizer: an equality whose gradient (row of the
// m x n Jacobian `jac`, column-major) is a combination of the earlier
// equalities' is left out, since a minimizer's subproblem with dependent
// equalities has no solution it can find; the earlier ones move it along
// with them, and the polished point is checked against all of them.
std::vector<optim::ConstraintKind> independent_equalities(std::vector<optim::ConstraintKind> kinds,
                                                          std::span<const double> jac,
                                                          std::size_t n) {
  const std::size_t m = kinds.size();
  std::vector<std::vector<double>> basis;  // orthonormal, of the equalities kept
  for (std::size_t r = 0; r < m; ++r) {
    if (kinds[r] != optim::ConstraintKind::equality) continue;
    std::vector<double> row(n);
    for (std::size_t k = 0; k < n; ++k) row[k] = jac[r + m * k];
    const auto norm = [](const std::vector<double>& v) {
      double s = 0.0;
      for (double x : v) s += x * x;
      return std::sqrt(s);
    };
    const double length = norm(row);
    // Twice, for the orthogonality rounding loses in one pass.
    for (int pass = 0; pass < 2; ++pass)
      for (const std::vector<double>& b : basis) {
        double dot = 0.0;
        for (std::size_t k = 0; k < n; ++k) dot += b[k] * row[k];
        for (std::size_t k = 0; k < n; ++k) row[k] -= dot * b[k];
      }
    const double left = norm(row);
    if (!(left > kDependentEquality * length)) {
      kinds[r] = optim::ConstraintKind::ignored;
      continue;
    }
    for (double& x : row) x /= left;
    basis.push_back(std::move(row));
  }
  return kinds;
}

double violation(std::span<const optim::ConstraintKind> kinds, std::span<const double> cc) {
  double v = 0.0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == optim::ConstraintKind::inequality) v = std::max(v, -cc[i]);
    if (kinds[i] == optim::ConstraintKind::equality) v = std::max(v, std::abs(cc[i]));
  }
  return v;
}

// The polished point (XALL) is taken: indicators, U-scores, FX and FC
// follow it; `grad` is the minimizer's (scaled) gradient there.
void take_point(const ModelFitOptions& options,
                const ModelFitArrays& arrays,
                ModelFitResult& result,
                const ModelProblem& problem,
                std::span<const double> grad,
                double fx) {
  const optim::AlminiArrays& a = arrays.optimizer;
  const auto maxpar = static_cast<std::size_t>(a.maxpar);
  std::span<const std::size_t> roots = problem.roots();
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const std::size_t i = roots[k];
    if (a.itp[i] == 0 && a.xall[i] > a.bnd[i] && a.xall[i] < a.bnd[maxpar + i]) a.itp[i] = 1;
  }
  result.nx = 0;
  for (std::size_t i = 0; i < a.itp.size(); ++i) {
    const bool iterated = a.itp[i] == 1;
    const auto k = static_cast<std::size_t>(problem.owner(i));
    arrays.u[i] = iterated ? grad[k] / problem.scale(k) : 0.0;
    if (iterated) ++result.nx;
  }
  result.fx = fx;
  if (options.inlc != 0) {
    const std::size_t nc = a.cc.size();
    const optim::Constraints c{a.cc,
                               a.wc.subspan(0, nc),
                               a.wc.subspan(nc, nc),
                               a.wc.subspan(2 * nc, nc),
                               a.wc.subspan(3 * nc, nc),
                               a.ics};
    result.fc = optim::penalty_sum(c);
  }
}

void write_trace(const ModelFitOptions& options,
                 const optim::SlsqpResult& r,
                 const PolishRecord& record) {
  if (options.iverb < 1) return;
  io::write(options.prolix_unit,
            "(/,' ** POLISH (SLSQP): ',A,/,' ** FX =',1P,G19.11,'  ->',G19.11,'  STEPS =',I5,"
            "'  EVALUATIONS =',I6)",
            r.message, record.fx_before, record.fx_after, record.steps, record.evaluations);
}

}  // namespace

void polish(const ModelFitOptions& options, const ModelFitArrays& arrays, ModelFitResult& result) {
  polish(options, arrays, result, model_gradient(options.ifun),
         model_function(options.ifun));
}

void polish(const ModelFitOptions& options,
            const ModelFitArrays& arrays,
            ModelFitResult& result,
            ModelGradient gradient,
            optim::ModelFunction model) {
  const optim::AlminiArrays& a = arrays.optimizer;
  PolishRecord& record = result.polish;
  record = PolishRecord{true, result.fx, result.fx, 0, 0};
  ModelProblem problem(gradient, model, a.xall, arrays.itp_before_fit, a.cc.size());
  std::span<const std::size_t> roots = problem.roots();
  const std::size_t n = roots.size();
  if (n == 0) return;

  const auto maxpar = static_cast<std::size_t>(a.maxpar);
  std::vector<double> x(n), lower(n), upper(n), grad(n), jac(a.cc.size() * n);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = a.xall[roots[k]];
    lower[k] = a.bnd[roots[k]];
    upper[k] = a.bnd[maxpar + roots[k]];
  }
  const std::vector<optim::ConstraintKind> kinds = constraint_kinds(options.inlc, a.ics);
  const std::vector<double> start(a.xall.begin(), a.xall.end());
  const std::vector<double> unit(n, 1.0);
  problem.set_scales(unit, lower, upper);
  const double f0 = problem.evaluate(x, grad, a.cc, jac);
  if (!std::isfinite(f0)) {
    record.no_value_at_start = true;
    problem.restore(start, a.cc);
    record.evaluations = problem.evaluations();
    return;
  }
  const double tolerated = std::max(violation(kinds, a.cc), kFitConstraintTolerance);
  const std::vector<optim::ConstraintKind> handed = independent_equalities(kinds, jac, n);

  std::vector<double> scales = covariance_scales(options, a, roots);
  std::vector<double> least(n, 1.0);
  if (!arrays.scale.empty())
    for (std::size_t k = 0; k < n; ++k) least[k] = arrays.scale[roots[k]];
  double best = fill_missing_scales(problem, scales, x, f0, grad, lower, upper, least, a.cc);
  problem.set_scales(scales, lower, upper);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] /= scales[k];
    lower[k] /= scales[k];
    upper[k] /= scales[k];
  }

  optim::SlsqpSettings settings;
  settings.f_tolerance = 0.5 * kPolishTolerance;  // FX is -ln L
  settings.constraint_tolerance = kFeasibilityTolerance;
  settings.max_evaluations = kEvaluationsPerParameter * static_cast<std::int32_t>(n);
  optim::SlsqpResult r;
  for (int run = 0; run < kMaxRuns; ++run) {
    r = optim::slsqp(problem, x, lower, upper, handed, settings);
    const double f = problem.evaluate(r.x, {}, a.cc, {});
    const bool better = std::isfinite(f) && violation(kinds, a.cc) <= tolerated && f < best;
    if (!better) break;
    const bool converged = 2.0 * (best - f) < kPolishTolerance;
    x = r.x;
    best = f;
    record.steps += r.improvements;
    if (converged) break;
  }
  if (best < f0) {
    problem.evaluate(x, grad, a.cc, jac);  // XALL, the model areas and the gradient there
    take_point(options, arrays, result, problem, grad, best);
    record.fx_after = best;
  } else {
    record.steps = 0;
    problem.restore(start, a.cc);
  }
  record.evaluations = problem.evaluations();
  write_trace(options, r, record);
}

std::string polish_line(const PolishRecord& record) {
  if (record.no_value_at_start)
    return " NOT POLISHED: NO LIKELIHOOD AT THE OPTIMIZER'S END POINT (A FAMILY'S MATRIX IS NOT "
           "POSITIVE DEFINITE)";
  char line[120];
  std::snprintf(line, sizeof line, " POLISHED: -2 LN L FELL BY %.3E IN %d STEPS (%d EVALUATIONS)",
                2.0 * (record.fx_before - record.fx_after), static_cast<int>(record.steps),
                static_cast<int>(record.evaluations));
  return line;
}

}  // namespace loomkin::fit
