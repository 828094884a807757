// Profile-likelihood intervals: the bounds of a 1 - alpha interval of one
// quantity are where -2 ln L, re-optimised over the other parameters with the
// quantity held, rises by the chi-square(1) quantile over the optimum. Each
// bound is found by its own search along held refits and carries its own
// status; the refits themselves are the caller's (a narrow callback), so the
// same search serves a parameter and a derived quantity.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace loomkin::fit {

// The standard normal quantile, for 0 < p < 1.
double normal_quantile(double p);

// The 1 - alpha quantile of chi-square with one degree of freedom (the square
// of the standard normal's 1 - alpha/2 quantile), for 0 < level < 1.
double chi_square_1_quantile(double level);

// A refit with the quantity held at a value.
struct HeldValue {
  // -2 ln L at the re-optimised point; not finite when the refit found no
  // point with a value (a family's matrix not positive definite everywhere
  // it looked).
  double minus_2_ln_l = 0.0;
  // Only read when the refit was asked to be judged: the verdict on the
  // re-optimised point, and why not when it did not converge.
  bool converged = true;
  std::string reason;
};

// Refits with the quantity held at `value`; `judged`: the verdict on the end
// point is wanted (it costs a Hessian), which the search asks only at the
// point it reports.
using HeldRefit = std::function<HeldValue(double value, bool judged)>;

enum class BoundStatus {
  ok,                 // -2 ln L rises by the quantile there
  at_bound,           // it does not within the quantity's bounds: the interval is one-sided
  not_converged,      // the refit at the bound did not converge: no bound
  no_value,           // -2 ln L has no value before it rises by the quantile: no bound
  below_optimum,      // a refit fell below the optimum, which is then no optimum: no bound
  not_found,          // the search gave up (no bracket within its steps): no bound
  not_estimated,      // the quantity is not free in the analysis: no interval
  fit_not_converged,  // the analysis did not reach its optimum: no interval about it
};

// The name the run record and the reports give a status.
std::string_view status_name(BoundStatus status);

struct ProfileBound {
  std::optional<double> value;  // absent when the status gives no bound
  BoundStatus status = BoundStatus::not_found;
  std::string reason;         // why there is no bound (empty for ok and at_bound)
  double minus_2_ln_l = 0.0;  // of the refit at the bound
  int refits = 0;             // of this bound's search
};

struct ProfileInterval {
  ProfileBound lower, upper;
};

struct ProfileProblem {
  double estimate = 0.0;      // the quantity at the optimum
  double minus_2_ln_l = 0.0;  // at the optimum
  // The scale of a first step (the Wald standard error); 0 when unknown.
  double scale = 0.0;
  double lower = 0.0;  // the bounds of the quantity
  double upper = 0.0;
  double level = 0.95;
};

// The search stops when -2 ln L at the bound is within this of the optimum
// plus the quantile.
inline constexpr double kProfileTolerance = 1e-4;

ProfileInterval profile_interval(const ProfileProblem& problem, const HeldRefit& refit);

}  // namespace loomkin::fit
