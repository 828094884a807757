#include "fit/held_quantity_refit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "fit/free_parameters.h"
#include "fit/held_refit.h"
#include "fit/model_fit_verdict.h"
#include "fit/model_table.h"
#include "fit/polish.h"
#include "fit/positive_definite_guard.h"
#include "optim/equalities.h"
#include "optim/slsqp.h"

namespace loomkin::fit {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kFeasibility = 1e-8;
// The largest violation of the held value or a constraint a refit may end with.
constexpr double kHeldTolerance = 1e-6;
constexpr std::int32_t kEvaluationsPerParameter = 200;
// Relative step of the central differences of the quantity.
constexpr double kQuantityStep = 1e-6;

// The model over the free parameters of the cards (scaled by `scales`),
// with the quantity less its held value as the last constraint value.
class HeldProblem final : public optim::SlsqpProblem {
 public:
  HeldProblem(std::int32_t ifun,
              std::span<const std::int32_t> itp,
              std::vector<double> xall,
              std::vector<double> scales,
              std::size_t nc,
              const DerivedQuantity& quantity,
              double held)
      : gradient_(model_gradient(ifun)),
        model_(model_function(ifun)),
        itp_(itp.begin(), itp.end()),
        free_(itp),
        xall_(std::move(xall)),
        scales_(std::move(scales)),
        nc_(nc),
        quantity_(quantity),
        held_(held),
        gx_(xall_.size()),
        cmodel_(nc),
        cjac_(nc * xall_.size()),
        row_(xall_.size()),
        reduced_(free_.size()) {}

  const FreeParameters& free() const { return free_; }
  const std::vector<double>& xall() const { return xall_; }

  void place(std::span<const double> x) {
    for (std::size_t k = 0; k < free_.size(); ++k) xall_[free_.xall_index(k)] = scales_[k] * x[k];
    optim::apply_equalities(xall_, itp_);
  }

  double evaluate(std::span<const double> x,
                  std::span<double> grad,
                  std::span<double> c,
                  std::span<double> jac) override {
    place(x);
    double fx = 0.0;
    if (grad.empty())
      model_(fx, xall_, cmodel_);
    else
      gradient_(fx, xall_, gx_, cmodel_, cjac_);
    if (families_without_likelihood() != 0 || !std::isfinite(fx)) return kNoValue;
    std::copy(cmodel_.begin(), cmodel_.end(), c.begin());
    c[nc_] = quantity_.value(xall_) - held_;
    if (grad.empty()) return fx;
    const std::size_t n = free_.size(), m = nc_ + 1;
    free_.reduce(gx_, reduced_);
    for (std::size_t k = 0; k < n; ++k) grad[k] = scales_[k] * reduced_[k];
    for (std::size_t r = 0; r < nc_; ++r) {
      for (std::size_t i = 0; i < xall_.size(); ++i) row_[i] = cjac_[r + nc_ * i];
      free_.reduce(row_, reduced_);
      for (std::size_t k = 0; k < n; ++k) jac[r + m * k] = scales_[k] * reduced_[k];
    }
    // The quantity's gradient by central differences along each free
    // parameter (and its followers).
    for (std::size_t k = 0; k < n; ++k) {
      const double step = kQuantityStep * std::max(std::abs(xall_[free_.xall_index(k)]), 1.0);
      free_.move(xall_, k, step);
      const double up = quantity_.value(xall_);
      free_.move(xall_, k, -2.0 * step);
      const double down = quantity_.value(xall_);
      free_.move(xall_, k, step);
      jac[nc_ + m * k] = scales_[k] * (up - down) / (2.0 * step);
    }
    return fx;
  }

 private:
  ModelGradient gradient_;
  optim::ModelFunction model_;
  std::vector<std::int32_t> itp_;
  FreeParameters free_;
  std::vector<double> xall_, scales_;
  std::size_t nc_;
  const DerivedQuantity& quantity_;
  double held_;
  std::vector<double> gx_, cmodel_, cjac_, row_, reduced_;
};

// The model for the verdict on a held point: its constraints where the fit
// considers them (INLC != 0), then the quantity less its held value, with
// the quantity's gradient by central differences along each parameter.
class HeldModel {
 public:
  HeldModel(ModelGradient gradient,
            std::size_t nall,
            std::size_t nc,
            bool constraints,
            const DerivedQuantity& quantity,
            double held)
      : gradient_(gradient),
        kept_(constraints ? nc : 0),
        quantity_(quantity),
        held_(held),
        cmodel_(nc),
        cjac_(nc * nall),
        x_(nall) {}

  void operator()(double& fx,
                  std::span<const double> xall,
                  std::span<double> gx,
                  std::span<double> cc,
                  std::span<double> cjac) {
    gradient_(fx, xall, gx, cmodel_, cjac_);
    const std::size_t nall = xall.size(), nc = cmodel_.size(), m = kept_ + 1;
    for (std::size_t r = 0; r < kept_; ++r) {
      cc[r] = cmodel_[r];
      for (std::size_t j = 0; j < nall; ++j) cjac[r + m * j] = cjac_[r + nc * j];
    }
    std::copy(xall.begin(), xall.end(), x_.begin());
    cc[kept_] = quantity_.value(x_) - held_;
    for (std::size_t j = 0; j < nall; ++j) {
      const double step = kQuantityStep * std::max(std::abs(x_[j]), 1.0);
      x_[j] = xall[j] + step;
      const double up = quantity_.value(x_);
      x_[j] = xall[j] - step;
      const double down = quantity_.value(x_);
      x_[j] = xall[j];
      cjac[kept_ + m * j] = (up - down) / (2.0 * step);
    }
  }

  std::size_t constraints() const { return kept_ + 1; }

 private:
  ModelGradient gradient_;
  std::size_t kept_;
  const DerivedQuantity& quantity_;
  double held_;
  std::vector<double> cmodel_, cjac_, x_;
};

// Where the quantity's gradient along every free parameter is below this
// (in units of the parameter's size), its equality defines no tangent
// space to judge on: a squared path held at 0.
constexpr double kDegenerateGradient = 1e-7;

}  // namespace

std::optional<Verdict> held_quantity_verdict(ModelFitOptions options,
                                             const ModelFitArrays& fitted,
                                             ModelGradient gradient,
                                             const DerivedQuantity& quantity,
                                             double value,
                                             std::span<const double> point) {
  const optim::AlminiArrays& a = fitted.optimizer;
  const std::size_t nall = point.size();
  std::vector<double> xall(point.begin(), point.end());
  std::vector<std::int32_t> itp(fitted.itp_before_fit.begin(), fitted.itp_before_fit.end());
  // The quantity's derivative along each free parameter (with its followers).
  const FreeParameters free(itp);
  double largest = 0.0;
  for (std::size_t k = 0; k < free.size(); ++k) {
    const double size = std::max(std::abs(xall[free.xall_index(k)]), 1.0);
    const double step = kQuantityStep * size;
    free.move(xall, k, step);
    const double up = quantity.value(xall);
    free.move(xall, k, -2.0 * step);
    const double down = quantity.value(xall);
    free.move(xall, k, step);
    largest = std::max(largest, std::abs(up - down) / (2.0 * step) * size);
  }
  if (!(largest > kDegenerateGradient)) return std::nullopt;
  // The verdict of an ordinary fit, with the held quantity as one more
  // equality constraint (and, under INLC = 0, the only one).
  HeldModel model(gradient, nall, a.cc.size(), options.inlc != 0, quantity, value);
  const std::size_t nc = model.constraints();
  std::vector<std::int32_t> ics(nc, 0);
  if (options.inlc != 0) std::copy(a.ics.begin(), a.ics.end(), ics.begin());
  std::vector<double> cc(nc), se(nall), cov(nall * nall), w(nall * optim::kWorkColumns),
      wc(nc * 4), u(nall);
  ModelFitArrays arrays;
  arrays.names = fitted.names;
  arrays.optimizer = {xall, itp, se, a.bnd, a.maxpar, cov, w, static_cast<std::int32_t>(nall),
                      cc,   ics, wc};
  arrays.itp_before_fit = itp;
  arrays.u = u;
  arrays.scale = fitted.scale;
  options.inlc = 2;  // the equalities as ICS says
  return judge_end_point(options, arrays, false, GradientModel(std::ref(model))).verdict;
}

HeldQuantityRefit::HeldQuantityRefit(const ModelFitOptions& options,
                                     const ModelFitArrays& fitted,
                                     DerivedQuantity quantity)
    : options_(options),
      fitted_(fitted),
      quantity_(std::move(quantity)),
      xall_(fitted.optimizer.xall.begin(), fitted.optimizer.xall.end()) {}

double HeldQuantityRefit::at_estimates() const { return quantity_.value(fitted_.optimizer.xall); }

HeldValue HeldQuantityRefit::operator()(double value, bool judged) {
  std::vector<double> start(fitted_.optimizer.xall.begin(), fitted_.optimizer.xall.end());
  double distance = std::abs(at_estimates() - value);
  for (const auto& [v, x] : refitted_)
    if (std::abs(v - value) < distance) {
      distance = std::abs(v - value);
      start = x;
    }
  return refit(value, std::move(start), judged);
}

HeldValue HeldQuantityRefit::from_estimates(double value) {
  return refit(value,
               std::vector<double>(fitted_.optimizer.xall.begin(), fitted_.optimizer.xall.end()),
               true);
}

std::optional<Verdict> HeldQuantityRefit::judge(double value) {
  return held_quantity_verdict(options_, fitted_, model_gradient(options_.ifun), quantity_, value,
                               xall_);
}

HeldValue HeldQuantityRefit::refit(double value, std::vector<double> start, bool judged) {
  const optim::AlminiArrays& a = fitted_.optimizer;
  const std::span<const std::int32_t> itp = fitted_.itp_before_fit;
  const FreeParameters free(itp);
  const std::size_t n = free.size(), nc = a.cc.size();
  const auto maxpar = static_cast<std::size_t>(a.maxpar);
  // Scaled by the standard errors of the fit where it has them.
  std::vector<double> scales(n, 1.0), x(n), lower(n), upper(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = free.xall_index(k);
    if (options_.ivar == 1 && a.se[i] > 0.0 && std::isfinite(a.se[i])) scales[k] = a.se[i];
    x[k] = start[i] / scales[k];
    lower[k] = a.bnd[i] / scales[k];
    upper[k] = a.bnd[maxpar + i] / scales[k];
  }
  using K = optim::ConstraintKind;
  std::vector<K> kinds(nc + 1, options_.inlc == 0 ? K::ignored : K::inequality);
  if (options_.inlc == 2)
    for (std::size_t i = 0; i < nc; ++i)
      if (a.ics[i] == 0) kinds[i] = K::equality;
  kinds[nc] = K::equality;
  HeldProblem problem(options_.ifun, itp, start, scales, nc, quantity_, value);
  optim::SlsqpSettings settings;
  settings.f_tolerance = 0.5 * kPolishTolerance;
  settings.constraint_tolerance = kFeasibility;
  settings.max_evaluations = kEvaluationsPerParameter * static_cast<std::int32_t>(n);
  optim::SlsqpResult r = optim::slsqp(problem, x, lower, upper, kinds, settings);
  // A second run from the first's end with a fresh quasi-Newton matrix.
  const optim::SlsqpResult again = optim::slsqp(problem, r.x, lower, upper, kinds, settings);
  if (std::isfinite(again.f) && (!std::isfinite(r.f) || again.f <= r.f)) r = again;
  HeldValue held;
  std::vector<double> c(nc + 1);
  const double fx = problem.evaluate(r.x, {}, c, {});
  xall_ = problem.xall();
  double violation = std::abs(c[nc]);
  for (std::size_t i = 0; i < nc; ++i) {
    if (kinds[i] == K::inequality) violation = std::max(violation, -c[i]);
    if (kinds[i] == K::equality) violation = std::max(violation, std::abs(c[i]));
  }
  // A point that does not hold the quantity (or breaks the constraints) is
  // none: the quantity cannot take the value there.
  if (!std::isfinite(fx) || violation > kHeldTolerance) {
    held.minus_2_ln_l = kNoValue;
    return held;
  }
  held.minus_2_ln_l = 2.0 * fx;
  refitted_.emplace_back(value, xall_);
  if (!judged) return held;
  held.converged =
      r.status == optim::SlsqpStatus::converged || r.status == optim::SlsqpStatus::roundoff_limited;
  if (!held.converged) {
    held.reason = "THE REFIT DID NOT CONVERGE: " + std::string(r.message);
    return held;
  }
  // The minimizer's word is not the verdict: that of the ordinary fits is,
  // wherever the quantity's equality has a tangent space to judge on.
  const std::optional<Verdict> v = judge(value);
  if (v && !v->converged) {
    held.converged = false;
    held.reason = not_converged_reason(*v);
  }
  return held;
}

}  // namespace loomkin::fit
