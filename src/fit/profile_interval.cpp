#include "fit/profile_interval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace loomkin::fit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Steps outwards before the search gives up on finding where -2 ln L rises
// by the quantile, and steps of the refinement inside the bracket.
constexpr int kMaxExpansions = 40;
constexpr int kMaxRefinements = 80;
// A refit this far below the optimum shows that the optimum was none.
constexpr double kBelowOptimum = 0.01;
// Bracket width, relative to the distance from the estimate, at which the
// refinement stops.
constexpr double kBracketWidth = 1e-12;
// The largest distance from the rise sought that a bound may keep when the
// bracket can narrow no further.
constexpr double kAcceptedGap = 1e-3;

}  // namespace

// Acklam's rational approximation, then two Newton steps on erfc, which
// bring it to full precision.
double normal_quantile(double p) {
  static constexpr std::array<double, 6> a = {-3.969683028665376e+01, 2.209460984245205e+02,
                                              -2.759285104469687e+02, 1.383577518672690e+02,
                                              -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr std::array<double, 5> b = {-5.447609879822406e+01, 1.615858368580409e+02,
                                              -1.556989798598866e+02, 6.680131188771972e+01,
                                              -1.328068155288572e+01};
  static constexpr std::array<double, 6> c = {-7.784894002430293e-03, -3.223964580411365e-01,
                                              -2.400758277161838e+00, -2.549732539343734e+00,
                                              4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr std::array<double, 4> d = {7.784695709041462e-03, 3.224671290700398e-01,
                                              2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  double x = 0.0;
  if (p < kLow || p > 1.0 - kLow) {
    const double q = std::sqrt(-2.0 * std::log(p < kLow ? p : 1.0 - p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    if (p > 1.0 - kLow) x = -x;
  } else {
    const double q = p - 0.5;
    const double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  const double inv_sqrt_2pi = 0.3989422804014327;
  for (int i = 0; i < 2; ++i) {
    const double cdf = 0.5 * std::erfc(-x / std::sqrt(2.0));
    x -= (cdf - p) / (inv_sqrt_2pi * std::exp(-0.5 * x * x));
  }
  return x;
}

namespace {

std::string number_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

// One side of the interval: `side` +1 for the upper bound, -1 for the lower.
class BoundSearch {
 public:
  BoundSearch(const ProfileProblem& p, const HeldRefit& refit, double side, double quantile)
      : p_(p),
        refit_(refit),
        side_(side),
        quantile_(quantile),
        limit_(side > 0 ? p.upper : p.lower) {}

  ProfileBound run() {
    const double reach = side_ * (limit_ - p_.estimate);
    if (!(reach > 0.0)) return at_limit(p_.minus_2_ln_l);
    double step = first_step();
    double inside = p_.estimate;
    double inside_rise = 0.0;
    for (int i = 0; i < kMaxExpansions; ++i) {
      const double t = step < reach ? p_.estimate + side_ * step : limit_;
      const double rise = rise_at(t);
      if (below_optimum_) return no_bound(BoundStatus::below_optimum, below_reason_);
      if (!std::isfinite(rise) || rise >= quantile_) return refine(inside, inside_rise, t, rise);
      inside = t;
      inside_rise = rise;
      if (t == limit_) return judged_at_limit();
      // The signed root of the rise is about linear in the quantity: aim a
      // little beyond where it predicts the bound, at most four times as far.
      const double distance = std::abs(t - p_.estimate);
      const double predicted = rise > 0.0 ? std::sqrt(quantile_ / rise) * 1.1 : 4.0;
      step = distance * std::clamp(predicted, 1.5, 4.0);
    }
    return no_bound(BoundStatus::not_found, "-2 LN L DID NOT RISE BY THE QUANTILE WITHIN " +
                                                std::to_string(kMaxExpansions) + " STEPS");
  }

 private:
  // A first step about where a quadratic profile puts the bound.
  double first_step() const {
    if (p_.scale > 0.0 && std::isfinite(p_.scale)) return p_.scale * std::sqrt(quantile_);
    const double magnitude = std::abs(p_.estimate);
    return magnitude > 0.0 ? 0.1 * magnitude : 0.01 * std::min(std::abs(limit_ - p_.estimate), 1.0);
  }

  // -2 ln L at t less the optimum's; NaN when the refit found no value.
  double rise_at(double t) {
    ++refits_;
    const HeldValue h = refit_(t, false);
    if (!std::isfinite(h.minus_2_ln_l)) return kNaN;
    const double rise = h.minus_2_ln_l - p_.minus_2_ln_l;
    if (rise < -kBelowOptimum && !below_optimum_) {
      below_optimum_ = true;
      below_reason_ = "A REFIT AT " + number_text(t) + " HAS -2 LN L " + number_text(-rise) +
                      " BELOW THE OPTIMUM";
    }
    return rise;
  }

  // The root of sqrt(rise) = sqrt(quantile) between `inside` (below it) and
  // `outside` (above it, or without a value): regula falsi with the
  // Illinois modification on the signed root, bisection towards an end
  // without a value.
  ProfileBound refine(double inside, double inside_rise, double outside, double outside_rise) {
    auto g = [&](double rise) { return std::sqrt(std::max(rise, 0.0)) - std::sqrt(quantile_); };
    double g_in = g(inside_rise);
    double g_out = std::isfinite(outside_rise) ? g(outside_rise) : kNaN;
    int kept_side = 0;  // which end stayed in the last step: -1 inside, +1 outside
    double best = outside, best_gap = std::isfinite(outside_rise)
                                          ? std::abs(outside_rise - quantile_)
                                          : std::numeric_limits<double>::infinity();
    for (int i = 0; i < kMaxRefinements && best_gap > kProfileTolerance; ++i) {
      if (std::abs(outside - inside) <=
          kBracketWidth * std::max(std::abs(outside - p_.estimate), std::abs(p_.estimate)))
        break;
      const double t = std::isfinite(g_out) ? inside + (outside - inside) * g_in / (g_in - g_out)
                                            : 0.5 * (inside + outside);
      const double rise = rise_at(t);
      if (below_optimum_) return no_bound(BoundStatus::below_optimum, below_reason_);
      const double gt = std::isfinite(rise) ? g(rise) : kNaN;
      if (std::isfinite(rise) && std::abs(rise - quantile_) < best_gap) {
        best = t;
        best_gap = std::abs(rise - quantile_);
      }
      if (std::isfinite(gt) && gt < 0.0) {
        inside = t;
        g_in = gt;
        if (kept_side == 1 && std::isfinite(g_out)) g_out *= 0.5;
        kept_side = 1;
      } else {
        outside = t;
        g_out = gt;
        if (kept_side == -1) g_in *= 0.5;
        kept_side = -1;
      }
    }
    if (best_gap <= kAcceptedGap) return judged(best, BoundStatus::ok);
    if (!std::isfinite(g_out))
      return no_bound(BoundStatus::no_value, "-2 LN L HAS NO VALUE BEYOND " + number_text(inside) +
                                                 " BEFORE IT RISES BY THE QUANTILE");
    return no_bound(BoundStatus::not_found,
                    "THE SEARCH ENDED " + number_text(best_gap) + " FROM THE RISE SOUGHT");
  }

  // The bound at `t` with the verdict of its refit.
  ProfileBound judged(double t, BoundStatus status) {
    ++refits_;
    const HeldValue h = refit_(t, true);
    ProfileBound bound;
    bound.refits = refits_;
    bound.minus_2_ln_l = h.minus_2_ln_l;
    if (!std::isfinite(h.minus_2_ln_l)) {
      bound.status = BoundStatus::no_value;
      bound.reason = "-2 LN L HAS NO VALUE AT " + number_text(t);
    } else if (!h.converged) {
      bound.status = BoundStatus::not_converged;
      bound.reason = h.reason;
    } else {
      bound.status = status;
      bound.value = t;
    }
    return bound;
  }

  ProfileBound judged_at_limit() { return judged(limit_, BoundStatus::at_bound); }

  // The estimate is on (or beyond) the quantity's bound on this side.
  ProfileBound at_limit(double minus_2_ln_l) const {
    ProfileBound bound;
    bound.value = limit_;
    bound.status = BoundStatus::at_bound;
    bound.minus_2_ln_l = minus_2_ln_l;
    return bound;
  }

  ProfileBound no_bound(BoundStatus status, std::string reason) const {
    ProfileBound bound;
    bound.status = status;
    bound.reason = std::move(reason);
    bound.minus_2_ln_l = kNaN;
    bound.refits = refits_;
    return bound;
  }

  const ProfileProblem& p_;
  const HeldRefit& refit_;
  double side_;
  double quantile_;
  double limit_;
  int refits_ = 0;
  bool below_optimum_ = false;
  std::string below_reason_;
};

}  // namespace

double chi_square_1_quantile(double level) {
  if (!(level > 0.0 && level < 1.0)) return kNaN;
  const double z = normal_quantile(0.5 * (1.0 + level));
  return z * z;
}

std::string_view status_name(BoundStatus status) {
  switch (status) {
    case BoundStatus::ok:
      return "ok";
    case BoundStatus::at_bound:
      return "at_bound";
    case BoundStatus::not_converged:
      return "not_converged";
    case BoundStatus::no_value:
      return "no_value";
    case BoundStatus::below_optimum:
      return "below_optimum";
    case BoundStatus::not_found:
      return "not_found";
    case BoundStatus::not_estimated:
      return "not_estimated";
    case BoundStatus::fit_not_converged:
      return "fit_not_converged";
  }
  return "not_found";
}

ProfileInterval profile_interval(const ProfileProblem& problem, const HeldRefit& refit) {
  const double quantile = chi_square_1_quantile(problem.level);
  ProfileInterval interval;
  interval.lower = BoundSearch(problem, refit, -1.0, quantile).run();
  interval.upper = BoundSearch(problem, refit, +1.0, quantile).run();
  return interval;
}

}  // namespace loomkin::fit
