/*
 * Looks along P for a lower value by doubling or shrinking the first step. If the first trial is
 * lower, X moves along with the doubling while the gain stays large; otherwise halving alternates
 * with a parabola estimate until a trial is lower or T falls below TMIN. F, X and T leave
 * together, describing the accepted point.
 */
#include "optim/line_search.h"

#include <algorithm>

#include "io/record_io.h"

namespace loomkin::optim {
namespace {

double trial(const Evaluator& eval, VectorView x, VectorView xt, VectorView p, double t) {
  for (int i = 1; i <= x.size(); ++i) xt(i) = x(i) + t * p(i);
  return eval.evaluate(xt.span());
}

void accept(VectorView x, VectorView xt) { std::copy(xt.data(), xt.data() + xt.size(), x.data()); }

}  // namespace

StepResult line_search(const Evaluator& eval,
                       double& f,
                       VectorView x,
                       VectorView xt,
                       VectorView p,
                       double& t,
                       double tmin,
                       double tbnd,
                       std::int32_t ibnd) {
  const double f0 = f;
  eval.label("STEP) LINE SEARCH (PROJECTED MIN):");
  double f1 = trial(eval, x, xt, p, t);

  if (f1 < f0) {
    // Extend: X moves to the point at T, XT goes to 2T.
    for (;;) {
      accept(x, xt);
      if (ibnd > 0 && 2.0 * t >= tbnd) {
        f = f1;
        if (eval.iverb >= 2)
          io::write(eval.iout, "(1X,10('*'),'ACTIVE BOUNDARY CONSTRAINT',10('*'))");
        return StepResult::success;
      }
      eval.label("STEP) LINE SEARCH (T DOUBLED):");
      const double f3 = trial(eval, x, xt, p, t);
      if (!(f3 < f1)) {
        f = f1;
        return StepResult::success;
      }
      // With F0 = 10 and F1 = 8 the doubled step must reach 6.5 or less to go on; F3 = 7 is
      // accepted but ends the search.
      if (f1 - f3 < 0.75 * (f0 - f1)) {
        f = f3;
        accept(x, xt);
        t = 2.0 * t;
        return StepResult::success;
      }
      t = 2.0 * t;
      f1 = f3;
    }
  }

  // Shorten: halve, then restart from the parabola through 0, T and 2T.
  for (;;) {
    if (t < tmin || t <= 0.0) return StepResult::no_lower_value;
    t = t / 2.0;
    eval.label("STEP) LINE SEARCH (T HALVED):");
    const double f2 = trial(eval, x, xt, p, t);
    if (f2 < f0) {
      f = f2;
      accept(x, xt);
      break;
    }
    double r = 0.1;
    if (f2 - f0 < f1 - f2) {
      // R scales the halved step to the parabola's minimum: F0 = 10, F2 = 10.5 and F1 = 14 give 1
      // - 4 / 6 = 0.33. The branch condition means upward curvature, so the divisor is positive.
      r = 1.0 + (f0 - f1) / (2.0 * ((f0 - f2) + (f1 - f2)));
      r = std::max(r, 0.1);
    }
    t = t * r;
    eval.label("STEP) LINE SEARCH (RESTART WITH SMALLER T):");
    f1 = trial(eval, x, xt, p, t);
    if (f1 < f0) {
      f = f1;
      accept(x, xt);
      break;
    }
  }
  return t < tmin ? StepResult::short_step : StepResult::success;
}

}  // namespace loomkin::optim
