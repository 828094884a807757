/*
 * Minimizes again with one parameter fixed, on private copies of the fitted arrays. Each call
 * takes the stored point closest to the requested value, moves the fixed parameter there,
 * evaluates the model once for a starting value, polishes the other parameters and, on request,
 * judges the end point. Points with a finite result are stored as starts for later calls, so the
 * outcome of a call can depend on the calls before it. Names and bounds are still read from the
 * original arrays, which must outlive the object.
 */
#include "fit/held_refit.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "fit/model_fit_verdict.h"
#include "fit/model_table.h"
#include "fit/polish.h"
#include "fit/positive_definite_guard.h"
#include "optim/equalities.h"

namespace loomkin::fit {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

HeldParameterRefit::HeldParameterRefit(const ModelFitOptions& options,
                                       const ModelFitArrays& fitted,
                                       std::size_t parameter)
    : options_(options),
      fitted_(fitted),
      parameter_(parameter),
      xall_(fitted.optimizer.xall.begin(), fitted.optimizer.xall.end()),
      se_(xall_.size(), 0.0),
      u_(xall_.size(), 0.0),
      cov_(xall_.size() * xall_.size(), 0.0),
      w_(xall_.size() * optim::kWorkColumns, 0.0),
      cc_(fitted.optimizer.cc.begin(), fitted.optimizer.cc.end()),
      wc_(fitted.optimizer.wc.begin(), fitted.optimizer.wc.end()),
      itp_cards_(fitted.itp_before_fit.begin(), fitted.itp_before_fit.end()),
      ics_(fitted.optimizer.ics.begin(), fitted.optimizer.ics.end()) {
  // Indicator 0 takes the parameter out of the iterated set (indicator 1); parameters equated to
  // it keep their negative indicators and follow its value.
  itp_cards_[parameter] = 0;
  itp_ = itp_cards_;
  options_.iverb = 0;  // no trace of the refits
  // The polish scales its coordinates by the standard errors of the fit
  // where it has them (its covariance diagonal, over the parameters the
  // refits iterate), by the curvature elsewhere.
  const std::size_t n = xall_.size();
  std::size_t p = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (itp_cards_[i] != 1) continue;
    const double se = fitted.optimizer.se[i];
    // The diagonal is packed over the iterated parameters, with stride n: of three free parameters
    // with index 1 held, the squared errors of 0 and 2 go to cov_[0] and cov_[4]. A 0 stands for
    // no finite error.
    cov_[p + p * n] = std::isfinite(se) ? se * se : 0.0;
    ++p;
  }
  options_.ivar = options.ivar == 1 ? 1 : 0;
  // The estimates are the first entry, so start_near has a point to start from before any refit.
  refitted_.push_back({xall_[parameter], xall_});
}

ModelFitArrays HeldParameterRefit::arrays() {
  ModelFitArrays a;
  a.names = fitted_.names;
  a.optimizer.xall = xall_;
  a.optimizer.itp = itp_;
  a.optimizer.se = se_;
  a.optimizer.bnd = fitted_.optimizer.bnd;
  a.optimizer.maxpar = fitted_.optimizer.maxpar;
  a.optimizer.cov = cov_;
  a.optimizer.w = w_;
  a.optimizer.maxitp = static_cast<std::int32_t>(xall_.size());
  a.optimizer.cc = cc_;
  a.optimizer.ics = ics_;
  a.optimizer.wc = wc_;
  a.itp_before_fit = itp_cards_;
  a.u = u_;
  return a;
}

// XALL from the refitted point whose held value is nearest, with the held
// parameter (and its followers) moved to `value`.
void HeldParameterRefit::start_near(double value) {
  // A tie keeps the earlier entry: with 2 stored before 3, a value of 2.5 starts from the point at
  // 2.
  const Refitted* nearest = &refitted_.front();
  for (const Refitted& r : refitted_)
    if (std::abs(r.value - value) < std::abs(nearest->value - value)) nearest = &r;
  xall_ = nearest->xall;
  xall_[parameter_] = value;
  // Indicators and constraint statuses are reset because the previous refit worked on these same
  // vectors.
  itp_ = itp_cards_;
  std::copy(fitted_.optimizer.ics.begin(), fitted_.optimizer.ics.end(), ics_.begin());
  optim::apply_equalities(xall_, itp_cards_);
}

HeldValue HeldParameterRefit::operator()(double value, bool judged) {
  start_near(value);
  const optim::ModelFunction model = model_function(options_.ifun);
  double fx = 0.0;
  model(fx, xall_, cc_);
  ModelFitResult result;
  result.fx = families_without_likelihood() == 0 && std::isfinite(fx) ? fx : kNoValue;
  const ModelFitArrays a = arrays();
  // FX of the polished point, or of the start when nothing was better.
  polish(options_, a, result);
  HeldValue held;
  held.minus_2_ln_l = 2.0 * result.fx;
  if (!std::isfinite(held.minus_2_ln_l)) return held;
  // The polish works through the views in a, so xall_ now holds the end point; a refit without a
  // finite value returned above and never becomes a start.
  refitted_.push_back({value, xall_});
  if (judged) {
    const ModelFitVerdict v = judge_end_point(options_, a, false);
    held.converged = v.verdict.converged;
    if (!held.converged) held.reason = not_converged_reason(v.verdict);
  }
  return held;
}

std::string not_converged_reason(const Verdict& v) {
  char text[120];
  if (v.non_positive_definite != 0) {
    std::snprintf(text, sizeof text, "THE REFIT ENDED WITH %d FAMILIES NOT POSITIVE DEFINITE",
                  static_cast<int>(v.non_positive_definite));
  } else if (v.constraint_violation > kFitConstraintTolerance) {
    std::snprintf(text, sizeof text, "THE REFIT VIOLATES A CONSTRAINT BY %.3E",
                  v.constraint_violation);
  } else if (!v.positive_definite) {
    std::snprintf(text, sizeof text, "THE REFIT ENDED WHERE THE HESSIAN IS NOT POSITIVE DEFINITE");
  } else {
    std::snprintf(text, sizeof text, "THE REFIT DID NOT CONVERGE: -2 LN L COULD FALL BY %.3E",
                  v.predicted_decrease);
  }
  return text;
}

}  // namespace loomkin::fit
