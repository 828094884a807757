/*
 * Holds what the model reports share: the conversion of exported arguments, the role of a
 * parameter, the opening, the summary and verdict lines, and the closing likelihood evaluation.
 * The exported entry points build an ExportedFit, whose fit and result then pass through the
 * writers here. The opening reads the shared count posdef_, and the closing evaluation turns on
 * the shared switch gof_. A report therefore prints its opening before it calls
 * evaluate_with_goodness_of_fit, which can change that count.
 */
#include "report/report_opening.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "fit/polish.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "input/exported_args.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/shared_likelihood.h"
#include "optim/termination.h"

namespace loomkin::report {
namespace {

// The matrix is indexed by position among the iterated parameters, not among all of them, so their
// names are gathered first in the same order. Row k shows k + 1 values; the twentieth row puts 18
// on its first line and 2 on a continuation line.
void write_covariance_matrix(int unit, const FittedAnalysis& fit) {
  std::vector<std::string_view> iterated;
  for (std::size_t i = 0; i < fit.itp.size(); ++i)
    if (fit.itp[i] == 1) iterated.push_back(fit.names[i]);
  const auto ld = static_cast<std::size_t>(std::max(fit.ldc, 0));
  // Tested before the rows are cut out of fit.cov, since row k starts at k * ld and must lie
  // within the array. A negative leading dimension counts as 0 and stops the run as soon as one
  // parameter is iterated.
  if (iterated.size() > ld || fit.cov.size() < ld * iterated.size()) {
    host::message("OUTPUT: COVARIANCE MATRIX LARGER THAN ITS LEADING DIMENSION");
    host::stop();
  }
  io::write(unit, "(/,' ','FACTORIZATION OF B-MATRIX HAS SUCCEEDED')");
  io::write(unit, "(/,' ','COVARIANCE MATRIX',/,3X,(18(4X,A)))", iterated);
  // Row k: the lower triangle up to the diagonal, COV(1..k, k).
  for (std::size_t k = 0; k < iterated.size(); ++k)
    io::write(unit, "(' ',A3,18F7.3,/,(4X,18F7.3))", iterated[k], fit.cov.subspan(k * ld, k + 1));
}

}  // namespace

ExportedFit::ExportedFit(const std::int32_t* nall,
                         const char* pnames,
                         double* xall,
                         const std::int32_t* itp,
                         const std::int32_t* itpsav,
                         const double* se,
                         const double* u,
                         const double* cov,
                         const std::int32_t* ldc,
                         const std::int32_t* nc,
                         double* cc,
                         const std::int32_t* ivar,
                         const std::int32_t* nit,
                         const std::int32_t* nfe,
                         const double* ptg,
                         const std::int32_t* idg,
                         const double* fx,
                         const double* fc,
                         const std::int32_t* nk,
                         const char* msg) {
  // Negative counts become 0, because a negative number turned into an unsigned size would give
  // the spans an enormous length.
  const auto n = static_cast<std::size_t>(std::max(*nall, 0));
  const auto ld = static_cast<std::size_t>(std::max(*ldc, 0));
  names = input::exported_names(pnames, n);
  fit.names = names;
  // The spans look into the caller's arrays without copying, so those must outlive this object,
  // and what a report writes through xall or cc reaches the caller directly.
  fit.xall = {xall, n};
  fit.itp = {itp, n};
  fit.itp_before_fit = {itpsav, n};
  fit.se = {se, n};
  fit.u = {u, n};
  fit.cov = {cov, ld * ld};
  fit.ldc = *ldc;
  fit.ivar = *ivar;
  fit.cc = models::exported_span(cc, *nc);
  // The scalars are copied by contrast, so an entry point must store result.fx back into FX itself
  // after the report.
  result.fx = *fx;
  result.ptg = *ptg;
  result.fc = *fc;
  result.nit = *nit;
  result.nfe = *nfe;
  result.idg = *idg;
  result.nk = *nk;
  result.message = host::c_text(msg, optim::kMessageLength);
}

// ITP 1 is estimated; a negative one, such as -13, is equated to the parameter of that number; 0
// needs the code saved before the fit, where 1 means the optimizer held it at a bound. What
// remains counts as fixed.
FitRole fit_role(const FittedAnalysis& fit, std::size_t i) {
  const std::int32_t t = fit.itp[i];
  if (t == 1) return FitRole::estimated;
  if (t < 0) return FitRole::equated;
  if (t == 0 && fit.itp_before_fit[i] == 1) return FitRole::at_bound;
  return FitRole::fixed;
}

void write_report_opening(int unit,
                          const FittedAnalysis& fit,
                          const fit::ModelFitResult& result) {
  if (posdef_.count != 0)
    io::write(unit,
              "(/,'  ** WARNING:',I6,' SIGMA-MATRICES WERE NOT POSITIVE-','DEFINITE IN THE LAST "
              "FUNCTION EVALUATION **')",
              posdef_.count);
  // IVAR has three outcomes: 1 prints the matrix, 0 says nothing about the factorization, and
  // other values, such as -1, report that it failed.
  if (fit.ivar == 1) {
    write_covariance_matrix(unit, fit);
  } else if (fit.ivar != 0) {
    io::write(unit, "(/,' ','FACTORIZATION OF B-MATRIX HAS FAILED')");
  }
  io::write(unit, "(/,/,' ','OPTIMIZATION TOOK:',F12.2,' MIN. CPU TIME')", io::timer());
  const auto length = static_cast<std::size_t>(input::lenstr(result.message));
  io::write(unit,
            "(/,' ITERATIVE PROCESS TERMINATED BECAUSE: (IDG =',I2,')',/,10X,'*** ',A,' ***')",
            result.idg, result.message.substr(0, length));
  if (result.polish.on) io::write(unit, "(A)", fit::polish_line(result.polish));
}

void write_summary_line(int unit, const fit::ModelFitResult& r) {
  // Twice fx is printed as -2 ln L, so fx is the negative log-likelihood: 512.25 appears as
  // 1024.5. The 1P stands after the F16.10 on purpose, since that scale factor would multiply an F
  // field by ten.
  io::write(unit,
            "(/,' ',29('- '),' SUMMARY OUTPUT ',28(' -'),/,/,' ','UK-1U =',F16.10,'    -2 LN L "
            "=',1P,G19.10,'    FC =',G8.2,'    NK =',I3,'    NIT =',I4,'    NFE =',I5)",
            -r.ptg, 2.0 * r.fx, r.fc, r.nk, r.nit, r.nfe);
}

std::string held_at_bound_text(std::span<const std::string_view> names,
                               const fit::HeldAtBound& held) {
  std::array<char, 64> bound{};
  std::snprintf(bound.data(), bound.size(), "%.6G", held.bound);
  // The name loses its padding before the text is joined, giving for example R12 (UPPER BOUND
  // 0.99).
  return std::string(host::trim_right(names[held.parameter])) +
         (held.upper ? " (UPPER BOUND " : " (LOWER BOUND ") + bound.data() + ")";
}

// A list shorter than the parameters, or an empty one, means that nothing is marked beyond its
// end.
bool se_not_estimable(const FittedAnalysis& fit, std::size_t i) {
  return i < fit.not_estimable.size() && fit.not_estimable[i] != 0;
}

// Without a verdict nothing is printed. The warnings on convergence depend on v.converged, but
// parameters held at a bound or not identified are listed for a converged fit too.
void write_verdict_lines(int unit, const FittedAnalysis& analysis) {
  if (analysis.verdict == nullptr) return;
  const fit::Verdict& v = *analysis.verdict;
  if (!v.converged) {
    std::array<char, 32> amount{};
    std::snprintf(amount.data(), amount.size(), "%.3G", v.predicted_decrease);
    // A decrease within the tolerance is no reason: the lines below give it.
    if (v.predicted_decrease > fit::kConvergedDecrease)
      io::write(unit,
                "(' *** WARNING: THE FIT HAS NOT REACHED THE OPTIMUM (-2 LN L COULD FALL BY "
                "ABOUT ',A,') ***')",
                std::string_view(amount.data()));
    else
      io::write(unit, "(' *** WARNING: THE FIT HAS NOT REACHED THE OPTIMUM ***')");
    if (v.constraint_violation > fit::kFitConstraintTolerance) {
      // The buffer is used again; the predicted decrease it held has been written by now.
      std::snprintf(amount.data(), amount.size(), "%.3G", v.constraint_violation);
      io::write(unit, "(' *** THE CONSTRAINTS ARE VIOLATED BY ',A,' ***')",
                std::string_view(amount.data()));
    }
    if (!v.positive_definite)
      io::write(unit, "(' *** THE HESSIAN IS NOT POSITIVE DEFINITE ON THE FREE DIRECTIONS ***')");
    if (v.non_positive_definite != 0)
      io::write(unit,
                "(' ***',I6,' SIGMA-MATRICES ARE NOT POSITIVE-DEFINITE AT THE END POINT ***')",
                v.non_positive_definite);
  }
  for (const fit::HeldAtBound& held : v.held_at_bound)
    io::write(unit, "(' *** HELD AT A BOUND: ',A,' -- -2 LN L FALLS BEYOND IT ***')",
              held_at_bound_text(analysis.names, held));
  const std::string_view where = v.saddle ? " AT THIS POINT" : "";
  for (std::size_t i : v.unidentified) {
    // A parameter that also belongs to a combination is skipped here, since the lines below name
    // it together with its partners.
    const bool combined = std::ranges::any_of(
        v.combinations, [i](const auto& c) { return std::ranges::find(c, i) != c.end(); });
    if (!combined)
      io::write(unit, "(1X,A,' IS NOT IDENTIFIED BY THESE DATA',A)",
                host::trim_right(analysis.names[i]), where);
  }
  for (const std::vector<std::size_t>& c : v.combinations) {
    std::string names;
    for (std::size_t k = 0; k < c.size(); ++k) {
      // The last name is joined by AND and the earlier ones by commas: two give A AND B, three
      // give A, B AND C.
      if (k > 0) names += k + 1 == c.size() ? " AND " : ", ";
      names += host::trim_right(analysis.names[c[k]]);
    }
    io::write(unit, "(1X,A,' ARE NOT SEPARATELY IDENTIFIED',A,': ONLY A COMBINATION IS')", names,
              where);
  }
}

void evaluate_with_goodness_of_fit(optim::ModelFunction model,
                                   const FittedAnalysis& fit,
                                   fit::ModelFitResult& result) {
  // The switch is tied to a scope so that it goes off even when the model leaves by an exception,
  // as an interrupted run does; otherwise later evaluations would still find it on. It is set to 0
  // at the end, not to its former value.
  struct SwitchOn {
    SwitchOn() { gof_.on = 1; }
    ~SwitchOn() { gof_.on = 0; }
    SwitchOn(const SwitchOn&) = delete;
    SwitchOn& operator=(const SwitchOn&) = delete;
  } on;
  model(result.fx, fit.xall, fit.cc);
}

}  // namespace loomkin::report
