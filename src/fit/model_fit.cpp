#include "fit/model_fit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/coordinate_step_values.h"
#include "fit/positive_definite_guard.h"
#include "fit/start_shrink.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/exported_args.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/optim.h"
#include "optim/exported_arrays.h"
#include "optim/termination.h"

namespace loomkin::fit {
namespace {

constexpr int kIterationsPerParameter = 20;
constexpr std::int32_t kModel3a = 3;

[[noreturn]] void stop_with(std::string_view message) {
  host::message(message);
  host::stop();
}

// Everything almize reads before almini checks its own arguments: the
// vectors of NALL, the bounds and the partners of the equalities.
void check_arrays(const ModelFitArrays& a) {
  const optim::AlminiArrays& o = a.optimizer;
  const std::size_t nall = o.xall.size();
  if (a.names.size() != nall || o.itp.size() != nall || o.se.size() != nall ||
      a.itp_before_fit.size() != nall || a.u.size() != nall)
    stop_with("ALMIZE: ARRAY SIZES INCONSISTENT WITH NALL");
  if (o.maxpar < static_cast<std::int32_t>(nall) ||
      o.bnd.size() < 2 * static_cast<std::size_t>(o.maxpar))
    stop_with("ALMIZE: ARRAY DIMENSION \"MAXPAR\" INADEQUATE");
  for (std::size_t i = 0; i < nall; ++i) {
    const std::int32_t t = o.itp[i];
    if (t < 0 && static_cast<std::size_t>(-t) > nall) {
      host::message("ALMIZE: EQUALITY TO A PARAMETER OUTSIDE 1 TO NALL, PARAMETER",
                    static_cast<std::int32_t>(i + 1));
      host::stop();
    }
  }
}

// An equated parameter starts from its partner's value, in one pass in
// parameter order.
void apply_equalities(const optim::AlminiArrays& a) {
  for (std::size_t i = 0; i < a.xall.size(); ++i)
    if (a.itp[i] < 0) a.xall[i] = a.xall[static_cast<std::size_t>(-a.itp[i] - 1)];
}

// Moves each iterated starting value at or beyond its inner limits (the
// bounds less 2H) to 3H inside the bound. A value that is not a number
// counts as below the lower limit, an infinite one as beyond its side.
void bring_inside_bounds(const ModelFitOptions& o, const ModelFitArrays& a) {
  const optim::AlminiArrays& p = a.optimizer;
  const auto maxpar = static_cast<std::size_t>(p.maxpar);
  for (std::size_t i = 0; i < p.xall.size(); ++i) {
    if (p.itp[i] != 1) continue;
    const double lo = p.bnd[i] + 2.0 * o.h;
    const double hi = p.bnd[maxpar + i] - 2.0 * o.h;
    double& x = p.xall[i];
    if (std::isnan(x) || x <= lo) {
      x = lo + o.h;
    } else if (x >= hi) {
      x = hi - o.h;
    } else {
      continue;
    }
    io::write(o.terse_unit, "(' PARAMETER ',A,' VIOLATES BOUND -- RESET TO',G17.9)", a.names[i], x);
  }
}

optim::AlminiOptions optimizer_options(const ModelFitOptions& o, std::int32_t iterated) {
  optim::AlminiOptions a;
  a.ibnd = 1;
  a.ihess = o.ihess;
  a.ivar = o.ivar;
  a.ihx = o.ihx;
  a.iqob = o.iqob;
  a.iverb = o.iverb;
  a.maxit = kIterationsPerParameter * iterated;
  a.iout = o.prolix_unit;
  a.h = o.h;
  a.tol = o.tol;
  a.trupb = o.trupb;
  a.inlc = o.inlc;
  a.iscl = 0;
  a.rate = kFitRate;
  a.scl = kFitUpdateFactor;
  a.epscc = kFitConstraintTolerance;
  a.ifun = o.ifun;
  return a;
}

// U-scores: the final gradient (column 1 of W) of the parameters still
// iterated, in parameter order; 0 for the others.
std::int32_t take_u_scores(const ModelFitArrays& a) {
  std::int32_t nx = 0;
  for (std::size_t i = 0; i < a.u.size(); ++i)
    a.u[i] = a.optimizer.itp[i] == 1 ? a.optimizer.w[static_cast<std::size_t>(nx++)] : 0.0;
  return nx;
}

}  // namespace

void almize(ModelFitOptions& options, const ModelFitArrays& arrays, ModelFitResult& result) {
  const optim::ModelFunction model =
      options.polished ? guarded_model_function(options.ifun) : optim::model_function(options.ifun);
  // Model 3A's difference quotients by update (its full evaluations where
  // the steps give no values).
  Model3aSteps steps(options.polished);
  almize(options, arrays, result, model, options.ifun == kModel3a ? &steps : nullptr);
}

void almize(ModelFitOptions& options,
            const ModelFitArrays& arrays,
            ModelFitResult& result,
            optim::ModelFunction model,
            optim::CoordinateSteps* steps) {
  check_arrays(arrays);
  const optim::AlminiArrays& a = arrays.optimizer;
  std::ranges::fill(a.ics, 1);
  apply_equalities(a);
  std::ranges::copy(a.itp, arrays.itp_before_fit.begin());
  const auto iterated = static_cast<std::int32_t>(std::ranges::count(a.itp, 1));
  bring_inside_bounds(options, arrays);
  if (options.polished) {
    const ShrinkResult shrink =
        shrink_start(model, {options.ifun, a.xall, a.itp, a.bnd, a.maxpar, options.h, a.cc});
    for (const std::string& line : shrink_report(shrink, options.ifun))
      io::write(options.terse_unit, "(A)", line);
    if (shrink.outcome == StartShrink::impossible) {
      result.fitted = false;
      return;
    }
  }

  optim::AlminiOptions o = optimizer_options(options, iterated);
  optim::AlminiResult r;
  optim::almini(o, a, r, model, steps);
  options.ihess = o.ihess;
  options.ivar = o.ivar;
  options.iqob = o.iqob;
  result.fx = r.fx;
  result.ptg = r.ptg;
  result.fc = r.fc;
  result.nit = r.nit;
  result.nfe = r.nfe;
  result.idg = r.idg;
  result.nk = r.nk;
  result.ibnd = o.ibnd;

  const int iut = options.terse_unit;
  io::write(iut, "(/,/,' ',59('='),' FINAL OUTPUT ',58('='),/,/)");
  for (std::size_t i = 0; i < a.itp.size(); ++i)
    if (a.itp[i] != arrays.itp_before_fit[i])
      io::write(iut, "(' PARAMETER ',A,' SET TO A BOUND')", arrays.names[i]);
  result.nx = take_u_scores(arrays);

  if (r.idg < 0 || r.idg > optim::code(optim::Termination::constraint_tolerance))
    stop_with("UNRECOGNIZED IDG");
  result.message = optim::termination_message(r.idg);
}

}  // namespace loomkin::fit

extern "C" void almize_(double* fx,
                        const int32_t* nall,
                        const loomkin_char* pnames,
                        double* xall,
                        int32_t* itp,
                        int32_t* itpsav,
                        double* se,
                        double* u,
                        const double* bnd,
                        int32_t* ibnd,
                        int32_t* ihess,
                        int32_t* ivar,
                        const int32_t* ihx,
                        int32_t* iqob,
                        const int32_t* iverb,
                        const int32_t* iut,
                        const int32_t* iup,
                        const double* h,
                        const double* tol,
                        const double* trupb,
                        int32_t* nit,
                        int32_t* nfe,
                        double* ptg,
                        int32_t* idg,
                        double* cov,
                        const int32_t* maxpar,
                        const int32_t* maxitp,
                        double* w,
                        const int32_t* inlc,
                        const int32_t* nc,
                        double* fc,
                        int32_t* nk,
                        double* cc,
                        int32_t* ics,
                        double* wc,
                        int32_t* nx,
                        loomkin_char* msg,
                        const int32_t* ifun) {
  using namespace loomkin;
  host::exported([&] {
    const std::size_t n = static_cast<std::size_t>(std::max(*nall, 0));
    const std::vector<std::string_view> names = input::exported_names(pnames, n);
    fit::ModelFitOptions o;
    o.h = *h;
    o.tol = *tol;
    o.trupb = *trupb;
    o.inlc = *inlc;
    o.ivar = *ivar;
    o.ihess = *ihess;
    o.ihx = *ihx;
    o.iqob = *iqob;
    o.iverb = *iverb;
    o.terse_unit = *iut;
    o.prolix_unit = *iup;
    o.ifun = *ifun;
    fit::ModelFitArrays a;
    a.names = names;
    a.optimizer = optim::exported_arrays(*nall, xall, itp, se, bnd, *maxpar, true, cov, w, *maxitp,
                                         cc, ics, wc, *nc);
    a.itp_before_fit = {itpsav, n};
    a.u = {u, n};
    fit::ModelFitResult r;
    io::timer();  // starts the lap the report reads as the time of the fit
    fit::almize(o, a, r);
    *ihess = o.ihess;
    *ivar = o.ivar;
    *iqob = o.iqob;
    *fx = r.fx;
    *ibnd = r.ibnd;
    *nit = r.nit;
    *nfe = r.nfe;
    *ptg = r.ptg;
    *idg = r.idg;
    *fc = r.fc;
    *nk = r.nk;
    *nx = r.nx;
    std::ranges::copy(r.message, msg);
  });
}
