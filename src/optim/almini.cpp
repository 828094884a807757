/*
 * Runs one complete fit around the iterations of outer_cycle. The call is checked, the parameters
 * with ITP = 1 are packed into columns of the work array W, and after the iterations standard
 * errors are formed and the estimates unpacked into XALL. FitState ties the steps together: it
 * holds the options, the caller's arrays and the result, and gives the evaluator access to the
 * same storage. The trace grows with IVERB.
 */
#include "optim/almini.h"

#include <algorithm>
#include <cmath>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "optim/b_matrix.h"
#include "optim/covariance.h"
#include "optim/fit_state.h"

namespace loomkin::optim {
namespace {

// Columns of W.
enum Column : int { kG = 1, kGold, kY, kP, kScratch, kUpdate2, kX = 14, kXl, kXu };

void write_parameter_lines(const AlminiOptions& o) {
  const int out = o.iout;
  io::write(out, "(' DIFFERENTIATION INTERVAL =',1P,G13.5,'  TRUNCATION UPPER BOUND =',G13.5)", o.h,
            o.trupb);
  constexpr std::string_view kTolerances =
      "(' TOLERANCE ON PTG         =',1P,G13.5,'  TOLERANCE ON CC        =',G13.5)";
  // The constraint settings are printed only when constraints are on; otherwise the tolerance
  // format gets one value, for PTG alone.
  if (o.inlc != 0) {
    io::write(out, "(' CONSTRAINT RATE VARIABLE =',1P,G13.5,'  UPDATE FACTOR FOR SG   =',G13.5)",
              o.rate, o.scl);
    io::write(out, kTolerances, o.tol, o.epscc);
  } else {
    io::write(out, kTolerances, o.tol);
  }
  io::write(out,
            "(' INLC=',I1,'   IHESS=',I1,'   IVAR=',I1,'   IHX=',I1,'   IQOB=',I1,'   IBND=',I1,"
            "'   IVERB=',I1,'   MAX ITER=',I4,/)",
            o.inlc, o.ihess, o.ivar, o.ihx, o.iqob, o.ibnd, o.iverb, o.maxit);
}

void write_option_lines(const AlminiOptions& o) {
  const int out = o.iout;
  switch (o.inlc) {
    case 0:
      io::write(out, "(' INLC= ',I1,'  CHECKING OF NON-LINEAR CONSTRAINTS',' DISABLED')", o.inlc);
      break;
    case 1:
      io::write(out, "(' INLC= ',I1,'  NON-LINEAR INEQUALITY CONSTRAINTS',' ENABLED')", o.inlc);
      break;
    case 2:
      io::write(out, "(' INLC= ',I1,'  NON-LINEAR EQUALITY CONSTRAINTS ENABLED')", o.inlc);
      break;
    // Any other code prints no line; it is not rejected here.
    default:
      break;
  }
  switch (o.ihess) {
    case 0:
      io::write(out, "(' IHESS=',I1,'  INITIAL HESSIAN TAKEN AS IDENTITY MATRIX')", o.ihess);
      break;
    case 1:
      io::write(out, "(' IHESS=',I1,'  INITIAL HESSIAN CALCULATED BY FORWARD',' DIFFERENCES')",
                o.ihess);
      break;
    case 2:
      io::write(out, "(' IHESS=',I1,'  INITIAL HESSIAN SUPPLIED BY CALLING',' PROCEDURE')",
                o.ihess);
      break;
    default:
      break;
  }
  if (o.ivar == 0)
    io::write(out, "(' IVAR= ',I1,'  CALCULATION OF STANDARD ERRORS DISABLED')", o.ivar);
  else
    io::write(out, "(' IVAR= ',I1,'  CALCULATION OF STANDARD ERRORS ENABLED')", o.ivar);
  if (o.ihx == 0)
    io::write(out, "(' IHX=  ',I1,'  DIFFERENTIATION INTERVAL CONSTANT')", o.ihx);
  else
    io::write(out, "(' IHX=  ',I1,'  DIFFERENTIATION INTERVAL FUNCTION OF',' PARAMETERS')", o.ihx);
  if (o.iqob == 0)
    io::write(out, "(' IQOB= ',I1,'  QUIT ON PARAMETER SET TO BOUND DISABLED')", o.iqob);
  else
    io::write(out, "(' IQOB= ',I1,'  QUIT ON PARAMETER SET TO BOUND ENABLED')", o.iqob);
  // With bounds present this prints just the table's heading. The rows follow from gather(), one
  // per iterated parameter, so nothing else should be written between the two.
  if (o.ibnd == 0)
    io::write(out, "(' IBND= ',I1,'  NO BOUNDARY CONDITIONS SPECIFIED')", o.ibnd);
  else
    io::write(out,
              "(/,' BOUNDARY CONDITIONS ON ITERATED PARAMETERS:',/,/,'  XALL         X            "
              "LOWER BOUND     UPPER BOUND',/,'  ----        ---           -----------     "
              "-----------')");
}

// The levels are cumulative: 3 prints everything that 1 and 2 do, plus the options in words.
void write_trace_head(const AlminiOptions& o) {
  if (o.iverb >= 1) io::write(o.iout, "(1X,11('<>='),'<> ALMINI <>',11('=<>'),/)");
  if (o.iverb >= 2) write_parameter_lines(o);
  if (o.iverb >= 3) write_option_lines(o);
}

[[noreturn]] void stop_with(std::string_view message) {
  host::message(message);
  host::stop();
}

// Everything is checked before anything is gathered, so nothing is written
// past the caller's arrays.
void check_call(const AlminiOptions& o, const AlminiArrays& a) {
  const auto nall = static_cast<std::int32_t>(a.xall.size());
  // This comes first because MAXITP is converted to an unsigned size below, where a negative value
  // would become huge.
  if (nall < 1 || a.maxitp < 1 || a.cc.empty()) stop_with("ALMINI: NALL, MAXITP OR NC < 1");
  const auto ld = static_cast<std::size_t>(a.maxitp);
  const std::size_t nc = a.cc.size();
  // WC must hold four vectors of NC values, COV a MAXITP x MAXITP matrix, and W kWorkColumns
  // columns of MAXITP. BND is measured only when bounds are in use, and a negative MAXPAR counts
  // as 0 in its size.
  if (a.itp.size() != a.xall.size() || a.se.size() != a.xall.size() || a.ics.size() != nc ||
      a.wc.size() < 4 * nc || a.cov.size() < ld * ld || a.w.size() < ld * kWorkColumns ||
      (o.ibnd != 0 && a.bnd.size() < 2 * static_cast<std::size_t>(std::max(a.maxpar, 0))))
    stop_with("ALMINI: ARRAY SIZES INCONSISTENT WITH NALL, NC, MAXPAR OR MAXITP");
  if (a.maxpar < 1 || (a.maxpar < nall && o.ibnd != 0))
    stop_with("ALMINI: ARRAY DIMENSION \"MAXPAR\" INADEQUATE");
  // Written as a negation so that a NaN interval is refused too.
  if (!(o.h > 0.0)) stop_with("ALMINI: DIFFERENTIATION INTERVAL H NOT > 0");
  int nx = 0;
  for (std::int32_t i = 0; i < nall; ++i) {
    const std::int32_t t = a.itp[static_cast<std::size_t>(i)];
    if (t == 1) ++nx;
    // A negative ITP names, 1-based, the parameter this one equals: with NALL = 30, -30 is
    // accepted and -31 stops the run.
    if (t < 0 && -t > nall) {
      host::message("ALMINI: EQUALITY TO A PARAMETER OUTSIDE 1 TO NALL, PARAMETER", i + 1);
      host::stop();
    }
  }
  // gather() will store nx values in columns of length MAXITP, so the count is compared before any
  // of them is written.
  check_matrix_dimension(nx, a.maxitp);
}

void gather(FitState& fit) {
  const AlminiOptions& o = fit.o;
  const AlminiArrays& a = fit.a;
  const VectorView x = fit.column(kX), xl = fit.column(kXl), xu = fit.column(kXu);
  // BND is two columns of length MAXPAR, lower bounds then upper. With MAXPAR = 40 the third
  // parameter (k = 2) has its bounds at bnd[2] and bnd[42].
  const auto lower = [&](std::size_t k) { return a.bnd[k]; };
  const auto upper = [&](std::size_t k) { return a.bnd[static_cast<std::size_t>(a.maxpar) + k]; };
  fit.nx = 0;
  for (std::size_t k = 0; k < a.xall.size(); ++k) {
    if (a.itp[k] != 1) continue;
    const int i = static_cast<int>(k) + 1;
    const int nx = ++fit.nx;
    x(nx) = a.xall[k];
    // Without bounds the XL and XU columns are left unset, so they may be read only when IBND is
    // not 0.
    if (o.ibnd == 0) continue;
    // The limits are drawn in by two differentiation intervals, so a step of H either way from a
    // permitted x stays within the true bounds. With H = 0.001 and bounds 0 and 1 the range is
    // 0.002 to 0.998, and a start exactly on a bound is refused.
    xl(nx) = lower(k) + 2.0 * o.h;
    xu(nx) = upper(k) - 2.0 * o.h;
    // Printed ahead of the range check, so the trace shows the value that stops the run.
    if (o.iverb >= 3)
      io::write(o.iout, "(1X,I3,')',1P,G20.12,2G16.5)", i, a.xall[k], lower(k), upper(k));
    if (a.xall[k] < xl(nx) || a.xall[k] > xu(nx))
      stop_with("ALMINI: INITIAL X OUTSIDE BOUND -- SEE PROLIX");
  }
}

void standard_errors(FitState& fit) {
  AlminiOptions& o = fit.o;
  const AlminiArrays& a = fit.a;
  // Stays -1 when no covariance step runs: not requested, no parameters to iterate, or a parameter
  // set to a bound.
  std::int32_t status = -1;
  const std::int32_t idg = fit.r.idg;
  if (o.ivar != 0 && idg != code(Termination::no_parameters) &&
      idg != code(Termination::set_to_bound))
    status = o.covariance == CovarianceStep::quasi_newton
                 ? quasi_newton_covariance(fit.cov, fit.nx)
                 : covar(fit.eval, fit.r.fx, fit.vectors().x.span(), o.h, o.ihx, fit.cov, a.maxitp);
  // k numbers the iterated parameters, the order of the rows of COV. With ITP = 1, 0, 1 the
  // standard errors come from cov(1, 1) and cov(2, 2), and the middle one is 0.
  int k = 0;
  for (std::size_t i = 0; i < a.xall.size(); ++i) {
    a.se[i] = 0.0;
    if (a.itp[i] != 1) continue;
    ++k;
    if (status == 0) a.se[i] = std::sqrt(fit.cov(k, k));
  }
  // Changes the caller's options: -1 reports that a requested covariance matrix was not obtained,
  // including when the step was skipped.
  if (o.ivar != 0 && status != 0) o.ivar = -1;
}

void scatter(const FitState& fit) {
  const VectorView x = fit.column(kX);
  int k = 0;
  // Goes by the flags as they stand after the iterations, so X must be packed in the order of the
  // remaining ITP = 1 entries. Other elements of XALL are not touched here.
  for (std::size_t i = 0; i < fit.a.xall.size(); ++i)
    if (fit.a.itp[i] == 1) fit.a.xall[i] = x(++k);
}

}  // namespace

FitState::FitState(AlminiOptions& options, const AlminiArrays& arrays, AlminiResult& result)
    : o(options), a(arrays), r(result), cov(arrays.cov.data(), arrays.maxitp) {
  const std::size_t nc = arrays.cc.size();
  eval.xall = arrays.xall;
  eval.itp = arrays.itp;
  eval.inlc = options.inlc;
  eval.iout = options.iout;
  eval.iverb = options.iverb;
  // WC is cut into four consecutive vectors of NC values; with NC = 10 they start at 0, 10, 20 and
  // 30.
  eval.constraints = Constraints{arrays.cc,
                                 arrays.wc.subspan(0, nc),
                                 arrays.wc.subspan(nc, nc),
                                 arrays.wc.subspan(2 * nc, nc),
                                 arrays.wc.subspan(3 * nc, nc),
                                 arrays.ics};
  // The evaluator keeps pointers into the result, so `result` must outlive this state.
  eval.fx = &result.fx;
  eval.fc = &result.fc;
  eval.nfe = &result.nfe;
}

VectorView FitState::column(int c) const {
  // Columns are numbered from 1 and spaced MAXITP apart, though each view shows only nx elements.
  // With MAXITP = 20, column 14 starts at w[260].
  return VectorView(a.w.data() + static_cast<std::ptrdiff_t>(c - 1) * a.maxitp, nx);
}

GemVectors FitState::vectors() const {
  GemVectors v;
  v.g = column(kG);
  v.gold = column(kGold);
  v.y = column(kY);
  v.p = column(kP);
  v.scratch = column(kScratch);
  // The first update vector shares its storage with `scratch`, so writing one overwrites the
  // other. The remaining seven take columns 6 to 12.
  v.update[0] = v.scratch;
  for (int i = 1; i < 8; ++i) v.update[static_cast<std::size_t>(i)] = column(kUpdate2 + i - 1);
  v.x = column(kX);
  v.xl = column(kXl);
  v.xu = column(kXu);
  return v;
}

void almini(AlminiOptions& o,
            const AlminiArrays& a,
            AlminiResult& r,
            ModelFunction model,
            CoordinateSteps* steps,
            ModelDerivatives* derivatives) {
  r.nit = 0;
  r.ptg = 0.0;
  r.fc = 0.0;
  r.nfe = 0;
  // The heading precedes the checks, so a refused call still shows its options in the trace.
  write_trace_head(o);
  check_call(o, a);
  FitState fit(o, a, r);
  fit.eval.model = model;
  fit.eval.steps = steps;
  fit.eval.derivatives = derivatives;
  gather(fit);
  // Must come before standard_errors(), which reads the termination code, the final X and, in the
  // quasi-Newton case, the state's matrix.
  outer_cycle(fit);
  standard_errors(fit);
  // Comes last because the covariance step may evaluate the model through the evaluator, which
  // holds the same XALL; unpacking afterwards leaves the estimates there.
  scatter(fit);
  if (o.iverb >= 1) io::write(o.iout, "(/,' ** TOTAL FUNCTION EVALUATIONS =',I6)", r.nfe);
}

}  // namespace loomkin::optim
