/*
 * Writes the model 3A report from a finished fit and, as its last step, evaluates the likelihood
 * once more. The exported entry point wraps the caller's arrays in an ExportedFit and hands it to
 * output3a, which checks the vector lengths before anything is indexed. A parameter's role, taken
 * from its codes after and before the fit, decides whether and how its row appears. The opening
 * and the summary have to be printed before the closing evaluation, because that evaluation
 * replaces values they show.
 */
#include "report/report_3a.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "input/exported_args.h"
#include "input/parameter_tables.h"
#include "io/fixed_field.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/likelihood_3a.h"
#include "models/shared_likelihood.h"
#include "optim/termination.h"

namespace loomkin::report {
namespace {

constexpr std::size_t kParameters = input::kModel3aParameters;
// Indices 0 to 5 are means, 6 to 11 variances and 12 to 29 correlations. The loops of output3a and
// the group lookups in both row writers depend on this order.
constexpr std::size_t kFirstVariance = 6;
constexpr std::size_t kFirstCorrelation = 12;

// Labels of the groups a parameter describes: the six variables, then the
// first child's phenotype and index and the second child's index.
constexpr std::array<std::string_view, 9> kGroups{"PF ", "IF ", "PM ", "IM ", "PC ",
                                                  "IC ", "PC1", "IC1", "IC2"};
// The two groups of each correlation, R12 .. R65 in parameter order.
// clang-format off
constexpr std::array<std::array<int, 2>, 18> kCorrelationGroups{{
    {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5},  // R12 R13 R14 R15 R16
    {1, 2}, {1, 3}, {1, 4}, {1, 5},          // R23 R24 R25 R26
    {2, 3}, {2, 4}, {2, 5},                  // R34 R35 R36
    {3, 4}, {3, 5},                          // R45 R46
    {6, 8}, {4, 4}, {5, 5}, {6, 7}}};        // R56 R55 R66 R65
// clang-format on

// In the standard-error column of an estimate that has none (right-aligned
// like the numbers); its effective sample size is left blank.
constexpr std::string_view kNotEstimable = "       NOT ESTIMABLE";

// Guards the indexing done later without checks. Beyond the lengths, it requires that a negative
// ITP names a parameter within the vector, since write_correlation looks that partner's name up:
// -30 passes, -31 stops the run.
void check_parameters(const FittedAnalysis& fit, std::span<const double> ess) {
  const bool sizes = fit.names.size() == kParameters && fit.xall.size() == kParameters &&
                     fit.itp.size() == kParameters && fit.itp_before_fit.size() == kParameters &&
                     fit.se.size() == kParameters && fit.u.size() == kParameters &&
                     ess.size() == kParameters;
  bool partners = true;
  // The test of sizes in the loop condition keeps itp from being read when its length is already
  // known to be wrong.
  for (std::size_t i = 0; sizes && i < kParameters; ++i)
    partners = partners && -fit.itp[i] <= static_cast<std::int32_t>(kParameters);
  if (!sizes || !partners) {
    host::message("OUTPUT3A: PARAMETER VECTORS INCONSISTENT WITH NALL = 30");
    host::stop();
  }
}

// ESS(i) = (1 - XALL(i)^2)^2 / COV(k, k) for the k-th estimated parameter i
// when the covariance matrix was obtained; 0 otherwise.
void effective_sample_sizes(const FittedAnalysis& fit, std::span<double> ess) {
  const auto ld = static_cast<std::size_t>(fit.ldc);
  std::size_t k = 0;
  for (std::size_t i = 0; i < kParameters; ++i) {
    ess[i] = 0.0;
    // The covariance matrix has rows for the estimated parameters alone, so k advances here and
    // not with i. If parameters 0 and 2 are estimated and 1 is fixed, parameter 2 uses row 1.
    if (fit.itp[i] != 1) continue;
    const double variance = fit.ivar == 1 ? fit.cov[k * ld + k] : 0.0;
    // Advanced whether or not a variance was found; otherwise later parameters would read the
    // wrong diagonal cell.
    ++k;
    const double r = fit.xall[i];
    // With r = 0.5 and a variance of 0.01 this gives 0.75 * 0.75 / 0.01 = 56.25. A zero variance
    // leaves the 0 set above instead of dividing by it.
    if (variance != 0.0) ess[i] = (1.0 - r * r) * (1.0 - r * r) / variance;
  }
}

void write_table_head(int unit) {
  io::write(unit,
            "(/,' ',101X,'EFFECTIVE',/,' PARAMETER',11X,'GROUP(S) ',10X,'  ESTIMATE',10X,'   "
            "U-SCORE',10X,'STANDARD ERROR',6X,' SAMPLE SIZE')");
  io::write(unit, "(' ',111('-'))");
}

// A number of the table's columns.
std::string column(double value) { return io::fixed_field(value, 20, 5); }

// A mean or a variance: listed when the fit estimated it.
void write_moment(int unit, const FittedAnalysis& fit, std::size_t i, std::string_view kind) {
  // Means and variances run through the same six variables: index 2 (a mean) and index 8 (a
  // variance) both give group 2, PM.
  const std::string_view group = kGroups[i % kFirstVariance];
  // The format is left open, and the calls below append the columns and the closing parenthesis.
  // The kind is padded to fifteen characters so that, with a three-letter name, the text before
  // the numbers is 30 wide, as in a correlation's row.
  const std::string prefix = "(1X,A,' - " + std::string(kind) + "',3X,'(',A3,')',";
  switch (fit_role(fit, i)) {
    case FitRole::estimated:
      if (se_not_estimable(fit, i))
        io::write(unit, prefix + "3A20)", fit.names[i], group, column(fit.xall[i]),
                  column(fit.u[i]), kNotEstimable);
      else
        io::write(unit, prefix + "3A20)", fit.names[i], group, column(fit.xall[i]),
                  column(fit.u[i]), column(fit.se[i]));
      break;
    case FitRole::at_bound:
      io::write(unit, prefix + "A20,' (AT BOUND)')", fit.names[i], group, column(fit.xall[i]));
      break;
    // Means and variances that were fixed or equated get no row, unlike correlations, which are
    // shown in every role.
    case FitRole::equated:
    case FitRole::fixed:
      break;
  }
}

// A correlation: always listed.
void write_correlation(int unit,
                       const FittedAnalysis& fit,
                       std::span<const double> ess,
                       std::size_t i) {
  const auto [a, b] = kCorrelationGroups[i - kFirstCorrelation];
  const std::string_view g1 = kGroups[static_cast<std::size_t>(a)];
  const std::string_view g2 = kGroups[static_cast<std::size_t>(b)];
  constexpr std::string_view kPrefix = "(1X,A,' - CORRELATION   (',A3,',',A3,')',";
  const std::string_view name = fit.names[i];
  const std::string x = column(fit.xall[i]);
  switch (fit_role(fit, i)) {
    case FitRole::estimated:
      if (se_not_estimable(fit, i))
        io::write(unit, std::string(kPrefix) + "3A20)", name, g1, g2, x, column(fit.u[i]),
                  kNotEstimable);
      else
        io::write(unit, std::string(kPrefix) + "4A20)", name, g1, g2, x, column(fit.u[i]),
                  column(fit.se[i]), io::fixed_field(ess[i], 20, 1));
      break;
    case FitRole::at_bound:
      io::write(unit, std::string(kPrefix) + "A20,' (AT BOUND)')", name, g1, g2, x);
      break;
    case FitRole::fixed:
      io::write(unit, std::string(kPrefix) + "A20,' (FIXED)')", name, g1, g2, x);
      break;
    case FitRole::equated:
      // A negative ITP is the partner's one-based number with its sign changed: -13 gives
      // names[12], the first correlation. check_parameters has already kept this index within the
      // names.
      io::write(unit, std::string(kPrefix) + "A20,' (=',A,')')", name, g1, g2, x,
                fit.names[static_cast<std::size_t>(-fit.itp[i] - 1)]);
      break;
  }
}

}  // namespace

void output3a(int unit,
              const FittedAnalysis& fit,
              fit::ModelFitResult& result,
              std::span<double> ess) {
  check_parameters(fit, ess);
  // Comes before effective_sample_sizes for a reason: when IVAR is 1 it stops the run if the
  // covariance matrix is too small for the estimated parameters, and the diagonal is read next
  // without a check.
  write_report_opening(unit, fit, result);
  effective_sample_sizes(fit, ess);
  io::eject(unit);
  write_summary_line(unit, result);
  write_verdict_lines(unit, fit);
  write_table_head(unit);
  for (std::size_t i = 0; i < kFirstVariance; ++i) write_moment(unit, fit, i, "MEAN           ");
  for (std::size_t i = kFirstVariance; i < kFirstCorrelation; ++i)
    write_moment(unit, fit, i, "VARIANCE       ");
  for (std::size_t i = kFirstCorrelation; i < kParameters; ++i)
    write_correlation(unit, fit, ess, i);
  io::write(unit, "(' ',111('-'))");
  // Has to stay last: the evaluation sets result.fx and posdef_ anew, and the summary line and the
  // opening's warning have printed their earlier values.
  evaluate_with_goodness_of_fit(&models::fun3a, fit, result);
}

}  // namespace loomkin::report

extern "C" void output3a_(const int32_t* nall,
                          const loomkin_char* pnames,
                          double* xall,
                          const int32_t* itp,
                          const double* se,
                          const double* u,
                          double* ess,
                          const double* cov,
                          const int32_t* ldc,
                          const int32_t* nc,
                          double* cc,
                          const int32_t* ivar,
                          const int32_t* iut,
                          const int32_t* nit,
                          const int32_t* nfe,
                          const double* ptg,
                          const int32_t* idg,
                          double* fx,
                          const double* fc,
                          const int32_t* nk,
                          const loomkin_char* msg,
                          const int32_t* itpsav) {
  using namespace loomkin;
  host::exported([&] {
    // ITPSAV comes last in the exported argument list but directly after ITP in the constructor;
    // both are integer arrays, so the compiler would not notice a swap.
    report::ExportedFit e(nall, pnames, xall, itp, itpsav, se, u, cov, ldc, nc, cc, ivar, nit, nfe,
                          ptg, idg, fx, fc, nk, msg);
    // ESS has no length argument of its own; it is taken to hold NALL values like XALL. The
    // function value goes back to the caller afterwards, since the report works on the copy in
    // result.
    report::output3a(*iut, e.fit, e.result, {ess, e.fit.xall.size()});
    *fx = e.result.fx;
  });
}
