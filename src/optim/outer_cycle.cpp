/*
 * Minimizes a function under constraints by repeated inner minimizations of FX plus half a penalty
 * sum. alinit sets status, scale, weights and shifts; after a converged cycle that still violates
 * the constraints, alupd changes the shifts or the weights and the next cycle starts from the
 * point reached. inner_minimization calls gem again whenever a parameter has been fixed at its
 * bound. FitState holds what the steps share, above all ISWC, which tells whether the B-matrix can
 * be kept. Without constraints there is a single cycle.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "optim/b_matrix.h"
#include "optim/bounds.h"
#include "optim/fit_state.h"

namespace loomkin::optim {
namespace {

constexpr std::string_view kValues = "(1X,1P,5G15.5)";

// SCALE * v, elementwise, for one write statement of the report (a plain
// vector: clang 14 cannot compile libstdc++ 12's range adaptors).
std::vector<double> scaled(const Constraints& c, std::span<const double> v) {
  std::vector<double> product(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) product[i] = c.scale[i] * v[i];
  return product;
}

void write_initial_constraints(const FitState& fit) {
  const Constraints& c = fit.eval.constraints;
  const int out = fit.o.iout;
  io::write_list(out);
  io::write_list(out, "UNSCALED CONSTRAINTS:");
  io::write(out, kValues, c.cc);
  io::write_list(out, "SCALE FACTORS:");
  io::write(out, kValues, c.scale);
  io::write_list(out, "SCALED CONSTRAINTS:");
  io::write(out, kValues, scaled(c, c.cc));
  io::write_list(out, "THETA:");
  io::write(out, kValues, scaled(c, c.th));
  io::write_list(out, "SIGMA:");
  io::write(out, kValues, scaled(c, c.sg));
  io::write_list(out, "CONSTRAINT STATUS:", "(0=EQUALITY,1=INEQUALITY,2=INACTIVE)");
  io::write(out, "((1X,5(I8,7X)))", c.ics);
}

void alinit(FitState& fit) {
  const AlminiOptions& o = fit.o;
  if (o.inlc < 0 || o.inlc > 2) {
    host::message("ALMINI (ALINIT): INVALID INLC");
    host::stop();
  }
  const Constraints& c = fit.eval.constraints;
  // Neutral values must be in place before the evaluation below, whose constraint values then
  // decide status and scale.
  std::fill(c.sg.begin(), c.sg.end(), 2.0);
  std::fill(c.th.begin(), c.th.end(), 0.0);
  std::fill(c.thold.begin(), c.thold.end(), 0.0);
  std::fill(c.scale.begin(), c.scale.end(), 1.0);

  fit.eval.label("ALINIT) FOR INITIAL STATUS OF CONTRAINTS:");
  fit.r.fxc = fit.eval.evaluate(fit.vectors().x.span());

  // A satisfied inequality starts inactive. INLC = 2 ignores the given status: a negative
  // constraint becomes an equality and the others become inactive.
  for (std::size_t i = 0; i < c.cc.size(); ++i) {
    if (c.ics[i] == 1 && c.cc[i] >= 0.0) c.ics[i] = 2;
    if (o.inlc == 2) c.ics[i] = c.cc[i] < 0.0 ? 0 : 2;
  }
  const double fx = fit.r.fx;
  // FX = 0 must take this branch, because the other one would make the scale factors and CCMAX
  // zero.
  if (o.iscl == 1 || fx == 0.0) {
    fit.ccmax = 10000.0;
  } else {
    // Every non-zero scaled constraint starts with magnitude sqrt(|FX|).
    for (std::size_t i = 0; i < c.cc.size(); ++i)
      if (c.cc[i] != 0.0) c.scale[i] = std::sqrt(std::abs(fx)) / std::abs(c.cc[i]);
    fit.ccmax = 1000.0 * std::sqrt(std::abs(fx));
  }
  fit.iswc = 0;
  // The evaluation above ran with unit scales, so the penalty is summed again from the same CC.
  fit.r.fc = penalty_sum(c);
  fit.r.fxc = fit.r.fx + 0.5 * fit.r.fc;
  if (o.iverb >= 3) write_initial_constraints(fit);
}

// Chooses between a shift update and a weight increase by how far the largest scaled violation G
// fell below its last reference T. With RATE = 0.25 and T = 8, G = 2 shifts; G = 5 shifts only if
// the last update raised weights; G = 9 raises weights.
void alupd(FitState& fit) {
  const Constraints& c = fit.eval.constraints;
  const double rate = fit.o.rate;
  const double t = fit.ccmax;
  const std::size_t nc = c.cc.size();
  // Status comes first, since G, the shifts and the weights below depend on it: a violated
  // inactive constraint returns and a satisfied inequality drops out.
  for (std::size_t i = 0; i < nc; ++i) {
    if (c.ics[i] == 2 && c.cc[i] < 0.0)
      c.ics[i] = 1;
    else if (c.ics[i] == 1 && c.cc[i] >= 0.0)
      c.ics[i] = 2;
  }
  double g = 0.0;
  for (std::size_t i = 0; i < nc; ++i)
    if (c.ics[i] <= 1) g = std::max(g, std::abs(c.scale[i] * c.cc[i]));

  if (g <= rate * t || (g < t && fit.iswc == 0)) {
    for (std::size_t i = 0; i < nc; ++i) {
      c.thold[i] = c.th[i];
      const double s = c.scale[i] * c.cc[i];
      // With status 1, TH = 3 and S = -2 give 5, while TH = -5 and S = -2 give 0 instead of -3.
      c.th[i] = c.ics[i] == 1 && s > c.th[i] ? 0.0 : c.th[i] - s;
    }
    fit.ccmax = g;
    fit.iswc = 1;
    return;
  }
  if (g >= t) {  // no reduction at all: undo the last shift update
    if (fit.iswc == 1) std::copy(c.thold.begin(), c.thold.end(), c.th.begin());
    // CCMAX therefore does not grow, and the next cycle is measured against the old reference.
    g = t;
  }
  for (std::size_t i = 0; i < nc; ++i) {
    // Weights rise just for active constraints that missed the wanted reduction. Dividing the
    // shift by the same factor keeps SG * TH: with SCL = 10, 2 * 3 becomes 20 * 0.3.
    if (c.ics[i] <= 1 && std::abs(c.scale[i] * c.cc[i]) >= rate * t) {
      c.sg[i] *= fit.o.scl;
      c.th[i] /= fit.o.scl;
    }
  }
  fit.ccmax = g;
  fit.iswc = 0;
}

void write_cycle_head(const FitState& fit) {
  const int out = fit.o.iout;
  if (fit.o.iverb >= 1)
    io::write(out, "(/,' CYCLE',I3,')  ISWC =',I2,'  INITIAL FX =',1P,G19.11,'   FC =',G19.11,/)",
              fit.r.nk, fit.iswc, fit.r.fx, fit.r.fc);
  if (fit.o.iverb >= 3 && fit.r.nk > 1) {
    const Constraints& c = fit.eval.constraints;
    io::write(out, "(' ** CC =',1P,6G12.4)", c.cc);
    io::write(out, "(' ** TH =',1P,6G12.4)", c.th);
    io::write(out, "(' ** SG =',1P,6G12.4)", c.sg);
    io::write(out, "(' ** CONSTRAINT STATUS:',25I2)", c.ics);
  }
}

// The largest unscaled violation over equalities and violated constraints.
double violation(const Constraints& c) {
  double v = 0.0;
  for (std::size_t i = 0; i < c.cc.size(); ++i)
    if (c.cc[i] < 0.0 || c.ics[i] == 0) v = std::max(v, std::abs(c.cc[i]));
  return v;
}

// One inner minimization, with the parameters that reach their bounds fixed
// one after another (or the first one only, with IQOB != 0). Returns false
// when no parameter is left to iterate.
bool inner_minimization(FitState& fit, bool& first_b_matrix, bool& b_matrix_stale) {
  AlminiOptions& o = fit.o;
  const GemOptions gem_options{o.ibnd, o.ihx, o.maxit, o.h, o.tol, o.trupb};
  for (;;) {
    if (fit.nx <= 0 || fit.nx > static_cast<int>(fit.a.xall.size())) {
      fit.r.idg = code(Termination::no_parameters);
      return false;
    }
    // The views depend on NX, so they are taken again after a parameter has been fixed.
    GemVectors v = fit.vectors();
    GemState s;
    s.f = fit.r.fxc;
    // A cautious first step for an identity B, which knows nothing of the function's scale; with a
    // supplied or computed matrix it is raised to 1 below.
    s.t = 0.1;
    s.ptg = fit.r.ptg;
    // After a shift update B is kept and goes on learning; a weight increase changes the
    // curvature, so B is built anew.
    if (fit.iswc != 1 || b_matrix_stale) {
      // A supplied matrix belongs to the first cycle; a later start (after a
      // weight increase or a parameter fixed at a bound) is the identity.
      const std::int32_t ihess =
          o.ihess == static_cast<std::int32_t>(InitialHessian::supplied) && !first_b_matrix
              ? 0
              : o.ihess;
      inib(fit.eval, fit.r.fxc, v.x.span(), ihess, o.h, o.ihx, fit.cov, fit.a.maxitp);
      if (ihess > 0) s.t = 1.0;
      first_b_matrix = false;
      b_matrix_stale = false;
    }
    const Termination idg = gem(fit.eval, gem_options, v, fit.cov, s);
    fit.r.fxc = s.f;
    fit.r.nit = s.nit;
    fit.r.ptg = s.ptg;
    fit.r.idg = code(idg);
    if (idg != Termination::set_to_bound) return true;

    IteratedVectors iv{v.x, v.xl, v.xu, v.g};
    const std::int32_t fixed = setbnd(fit.eval, s.iclose, fit.nx, iv, fit.a.itp, o.h, fit.r.fxc);
    if (fixed == 0) {  // no value at the bound: no progress from here
      fit.r.idg = code(Termination::rounding_errors);
      return true;
    }
    if (o.iqob != 0) {
      // IQOB returns the fixed parameter to the caller. IDG still says set to bound, which also
      // ends the outer cycle.
      o.iqob = fixed;
      return true;
    }
    // This lasts for the rest of the call: later rebuilds, in later cycles too, start from the
    // identity.
    o.ihess = 0;
    b_matrix_stale = true;  // the old factor follows the old parameter order
  }
}

}  // namespace

void outer_cycle(FitState& fit) {
  const AlminiOptions& o = fit.o;
  AlminiResult& r = fit.r;
  const Constraints& c = fit.eval.constraints;
  r.nk = 0;
  r.nfe = 0;
  // NFE counts one cycle at a time for the report, and TOTAL gathers the finished cycles until
  // they are joined at the end.
  std::int32_t total = 0;
  fit.iswc = 0;
  if (o.inlc != 0) alinit(fit);

  bool first_b_matrix = true;
  bool b_matrix_stale = false;
  for (;;) {
    ++r.nk;
    if (o.inlc != 0) write_cycle_head(fit);
    // Without constraints alinit has not run, so the start value that gem needs is computed here.
    if (o.inlc == 0) {
      fit.eval.label("ALOUTR) INITIAL FUNCTION CALL:");
      r.fxc = fit.eval.evaluate(fit.vectors().x.span());
    }
    if (!inner_minimization(fit, first_b_matrix, b_matrix_stale)) break;

    fit.eval.label("ALOUTR) FINAL F IN INNER PROCEDURE:");
    // The last calls inside gem may have been at trial or difference points; this one brings FX
    // and CC back to the accepted X before they are tested.
    r.fxc = fit.eval.evaluate(fit.vectors().x.span());
    if (o.iverb >= 1)
      io::write(o.iout, "(1X,79('='),/,' ** IDG =',I2,'  NFE =',I6,'  F =',1P,G19.11)", r.idg,
                r.nfe, r.fxc);
    if (o.inlc == 0) return;
    if (r.idg != code(Termination::converged)) break;
    if (violation(c) <= o.epscc) break;
    // Three constraints allow 30 cycles.
    if (r.nk >= 10 * static_cast<std::int32_t>(c.cc.size())) {
      r.idg = code(Termination::constraint_tolerance);
      break;
    }
    alupd(fit);
    // The shifts or weights have just changed, so FXC must be rebuilt before gem compares against
    // it; FX and CC still hold, and no model call is needed.
    r.fc = penalty_sum(c);
    r.fxc = r.fx + 0.5 * r.fc;
    total += r.nfe;
    r.nfe = 0;
  }
  r.nfe += total;
  if (o.iverb >= 1) {
    if (o.inlc != 0 && r.idg != code(Termination::converged) &&
        r.idg != code(Termination::constraint_tolerance))
      io::write(o.iout,
                "(' ** CONSTRAINT VIOLATION NOT CHECKED: INNER MINIMIZATION ENDED WITH IDG =',I3)",
                r.idg);
    io::write(o.iout, "(' ** NK =',I3,'  FX =',1P,G19.11,'  FC =',G19.11)", r.nk, r.fx, r.fc);
    io::write(o.iout, "(' ** CC =',1P,6G12.4)", c.cc);
  }
}

}  // namespace loomkin::optim
