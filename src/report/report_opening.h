// What the result reports of both models read of a fitted analysis, and the
// parts they share: the opening (the warning about non-positive-definite
// family matrices, the covariance matrix of the iterated parameters, the CPU
// time of the fit and the reason the optimizer stopped), the summary line and
// the closing goodness-of-fit evaluation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/final_point_analysis.h"
#include "fit/model_fit.h"
#include "optim/model_function.h"

namespace loomkin::report {

// One analysis after its fit (fit::almize).
struct FittedAnalysis {
  std::span<const std::string_view> names;  // PNAMES
  std::span<double> xall;                   // the estimates
  std::span<const std::int32_t> itp;        // indicators as the fit returned them
  // Indicators before the fit: 1 where ITP is now 0 marks a parameter the
  // optimizer fixed at a bound.
  std::span<const std::int32_t> itp_before_fit;
  std::span<const double> se;  // standard errors
  std::span<const double> u;   // U-scores
  // COV(LDC, .) of the parameters with ITP = 1, in their order.
  std::span<const double> cov;
  std::int32_t ldc = 0;
  // 1 covariance matrix obtained, 0 not requested, any other value failed.
  std::int32_t ivar = 0;
  std::span<double> cc;  // constraint values, handed to the final evaluation
  // Per parameter, 1 where the standard error of an estimated parameter is
  // not estimable; empty: every standard error is printed as a number.
  std::span<const char> not_estimable = {};
  // The verdict on the fit; none for the exported reports.
  const fit::Verdict* verdict = nullptr;
  std::string_view program = {};  // "LOOM-3A" or "LOOM-3B", for the console line
};

// The arguments of the exported reports (output3a_, output3b_) seen as a
// fitted analysis and the result of its fit. NALL, LDC and NC below 1 count
// as 0; PNAMES holds NALL names of three characters, MSG 62 characters.
struct ExportedFit {
  ExportedFit(const std::int32_t* nall,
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
              const char* msg);
  ExportedFit(const ExportedFit&) = delete;
  ExportedFit& operator=(const ExportedFit&) = delete;

  std::vector<std::string_view> names;  // what fit.names views
  FittedAnalysis fit;
  fit::ModelFitResult result;
};

// How each parameter left the fit.
enum class FitRole { estimated, at_bound, equated, fixed };
FitRole fit_role(const FittedAnalysis& fit, std::size_t i);

// Writes the opening on `unit`; the CPU time is the lap of the process CPU
// clock since the fit started it. Stops when COV cannot hold the iterated
// parameters.
void write_report_opening(int unit, const FittedAnalysis& fit, const fit::ModelFitResult& result);

// The summary line that opens the results page of both reports: UK-1U,
// -2 ln L, the penalty sum and the counts of the fit.
void write_summary_line(int unit, const fit::ModelFitResult& result);

// Under the summary line, for a fit that has not converged: the warning
// with the decrease still predicted, and a line for each reason other than
// that decrease; then one line for each parameter the data hold at a bound
// and one for each parameter the data do not identify.
void write_verdict_lines(int unit, const FittedAnalysis& analysis);

// "VPF (UPPER BOUND 1000)": a parameter the data hold at a bound, the bound
// with six significant digits.
std::string held_at_bound_text(std::span<const std::string_view> names,
                               const fit::HeldAtBound& held);

// Whether the standard error of parameter i is not estimable.
bool se_not_estimable(const FittedAnalysis& fit, std::size_t i);

// The closing evaluation of `model` at the estimates with the goodness-of-fit
// switch on (off again however the evaluation ends): the per-family table on
// the prolix unit, result.fx, posdef_ and cordat_ at the estimates.
void evaluate_with_goodness_of_fit(optim::ModelFunction model,
                                   const FittedAnalysis& fit,
                                   fit::ModelFitResult& result);

}  // namespace loomkin::report
