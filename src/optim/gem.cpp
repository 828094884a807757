/*
 * Minimizes FXC by quasi-Newton iterations: each solves for a direction from the factored B,
 * searches along it, takes a new gradient and updates the factors from the gradient change. The
 * iterations begin with forward differences; when they stall, they resume with central differences
 * from the X, F and B reached so far. The caller must supply F at X, a first step length T and B
 * already factored as L D L', with D on the diagonal.
 */
#include "optim/gem.h"

#include <algorithm>
#include <cmath>

#include "io/record_io.h"
#include "optim/bounds.h"
#include "optim/derivatives.h"
#include "optim/line_search.h"

namespace loomkin::optim {
namespace {

// P solves B P = -G through L z = -G and L' P = D^-1 z.
void search_direction(MatrixView b, int n, VectorView g, VectorView z, VectorView p) {
  // Only the diagonal and the strict lower triangle are read, so the scratch that update leaves
  // above them does no harm. With D = (4, 1), L21 = 0.5 and G = (-4, 1): z = (4, -3), then p2 = -3
  // and p1 = 4/4 + 0.5 * 3 = 2.5.
  for (int i = 1; i <= n; ++i) {
    double s = -g(i);
    for (int j = 1; j < i; ++j) s -= b(i, j) * z(j);
    z(i) = s;
  }
  for (int i = n; i >= 1; --i) {
    double s = z(i) / b(i, i);
    for (int k = i + 1; k <= n; ++k) s -= b(k, i) * p(k);
    p(i) = s;
  }
}

// The smallest useful step: a change of H/TRUPB relative to the parameters.
double minimum_step(const GemOptions& o, VectorView x, VectorView p) {
  // With IHX = 0, H/TRUPB = 1e-4 and P = (2, -4), the smallest ratio is 0.25 and the step 1.25e-5.
  // The floor of 0.1 keeps a parameter near zero from shrinking the step to nothing. A zero P(i)
  // gives infinity, which the minimum ignores.
  double smallest = 1e30;
  for (int i = 1; i <= x.size(); ++i) {
    const double s = o.ihx == 1 ? std::max(std::abs(x(i)), 0.1) : 1.0;
    smallest = std::min(smallest, std::abs(s / p(i)));
  }
  return 0.5 * (o.h / o.trupb) * smallest;
}

void write_iteration_head(const Evaluator& eval, const GemVectors& v, const GemState& s) {
  if (eval.iverb < 2) return;
  io::write(eval.iout,
            "(1X,79('-'),/,' ITERATION',I4,'      T =',1P,G14.5,'    NFE = ',I5,'    F =',G20.12)",
            s.nit, s.t, *eval.nfe, s.f);
  io::write(eval.iout, "(' X:',1P,5G14.6)", v.x.span());
  if (eval.iverb < 3) return;
  io::write(eval.iout, "(' G:',1P,5G14.6)", v.g.span());
  io::write(eval.iout, "(' P:',1P,5G14.6)", v.p.span());
}

}  // namespace

Termination gem(
    const Evaluator& eval, const GemOptions& o, const GemVectors& v, MatrixView b, GemState& s) {
  const int n = v.x.size();
  s.nit = 0;
  s.iclose = 0;
  Differences idif = Differences::forward;
  double fsmf = 0.0;

  for (;;) {  // once per differencing mode
    fderiv(eval, s.f, v.x.span(), idif, o.h, o.ihx, v.g.span());
    Termination idg;
    for (;;) {  // iterations
      ++s.nit;
      double gg = 0.0;
      for (int i = 1; i <= n; ++i) gg += v.g(i) * v.g(i);
      search_direction(b, n, v.g, v.scratch, v.p);
      write_iteration_head(eval, v, s);
      if (gg <= 0.0) return Termination::zero_gradient;

      double ptg = 0.0;
      bool zero_component = false;
      for (int i = 1; i <= n; ++i) {
        ptg += v.p(i) * v.g(i);
        if (v.p(i) == 0.0) zero_component = true;
      }
      if (o.ibnd > 0 && zero_component) return Termination::zero_direction;
      // Written as a negation so that a NaN also counts as not downhill. Leaving by break rather
      // than return gives central differences a chance.
      if (!(ptg < 0.0)) {
        idg = Termination::not_downhill;
        break;
      }
      s.ptg = ptg;
      if (std::abs(ptg) <= o.tol) {
        if (eval.iverb >= 2) io::write(eval.iout, "(1X,'FSMF=',1P,G10.3,' PTG=',G12.5)", fsmf, ptg);
        io::flush(eval.iout);
        return Termination::converged;
      }
      // The test precedes the line search, so MAXIT = 20 allows at most 19 searches. NIT is not
      // reset when the differencing mode changes.
      if (s.nit >= o.maxit) return Termination::iteration_limit;

      double tmin = 0.0;
      if (s.nit > 1) {
        tmin = minimum_step(o, v.x, v.p);
        // The guess expects the decrease of the last step again: FSMF = 0.3 and PTG = -2 give T =
        // 0.3. The first iteration keeps the caller's T and a TMIN of 0.
        s.t = -2.0 * fsmf / ptg;
        if (s.t <= 0.0 || s.t > 1.0 || idif == Differences::central) s.t = 1.0;
      }
      double tbnd = 0.0;
      if (o.ibnd > 0) {
        s.iclose = chkbnd(v.x, v.xl, v.xu, v.p, s.t, tbnd, o.h);
        if (s.iclose != 0) return Termination::set_to_bound;
      }
      if (eval.iverb >= 2)
        io::write(eval.iout,
                  "(1X,'FSMF=',1P,G10.3,' PTG=',G12.5,' INIT T=',G9.2,' TMIN=',G9.2,' TBND=',G9.2)",
                  fsmf, ptg, s.t, tmin, tbnd);
      io::flush(eval.iout);

      const double fold = s.f;
      const StepResult step = line_search(eval, s.f, v.x, v.scratch, v.p, s.t, tmin, tbnd, o.ibnd);
      fsmf = fold - s.f;
      if (step == StepResult::no_lower_value) {
        idg = Termination::rounding_errors;
        break;
      }
      if (step == StepResult::short_step) {
        idg = Termination::max_accuracy;
        break;
      }

      std::copy(v.g.data(), v.g.data() + n, v.gold.data());
      fderiv(eval, s.f, v.x.span(), idif, o.h, o.ihx, v.g.span());
      double yp = 0.0;
      for (int i = 1; i <= n; ++i) {
        v.y(i) = v.g(i) - v.gold(i);
        yp += v.y(i) * v.p(i);
      }
      // update requires Y'P > 0. Otherwise the old factors stay in use for the next direction.
      if (yp > 0.0 && update(b, n, v.gold, v.y, s.t, v.update) == UpdateResult::failed)
        return Termination::update_failed;
    }
    // Exact derivatives are as accurate as the gradient gets.
    if (idif == Differences::central || eval.derivatives != nullptr) return idg;
    // Reached at most once per call, and only from the three breaks above. The outer loop then
    // takes the gradient again at the same X.
    idif = Differences::central;
    if (eval.iverb >= 2)
      io::write(eval.iout,
                "(30X,'----------------------------',/,30X,'SWITCH TO CENTRAL DIFFERENCE',/,30X,"
                "'----------------------------',/,1X,'SWITCH OCCURED BECAUSE: IDG=',I1)",
                code(idg));
  }
}

}  // namespace loomkin::optim
