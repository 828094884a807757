#include "fit/held_quantity_refit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/free_parameters.h"
#include "fit/polish.h"
#include "fit/positive_definite_guard.h"
#include "optim/evaluation.h"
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
        model_(optim::model_function(ifun)),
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

}  // namespace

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
  HeldValue h = refit(value, std::move(start));
  if (!judged) h.converged = true;
  return h;
}

HeldValue HeldQuantityRefit::from_estimates(double value) {
  return refit(value,
               std::vector<double>(fitted_.optimizer.xall.begin(), fitted_.optimizer.xall.end()));
}

HeldValue HeldQuantityRefit::refit(double value, std::vector<double> start) {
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
  held.converged =
      r.status == optim::SlsqpStatus::converged || r.status == optim::SlsqpStatus::roundoff_limited;
  if (!held.converged) held.reason = "THE REFIT DID NOT CONVERGE: " + std::string(r.message);
  return held;
}

}  // namespace loomkin::fit
