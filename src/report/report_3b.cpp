/*
 * Lays out the model 3B report: the parameters in three blocks of nine-character columns, the
 * expected correlations, then the variance components. output3b runs the steps in order, and the
 * exported entry point feeds it through an ExportedFit. The correlations are read from and changed
 * in the shared area models::correlation_area(), so the table shows what that area holds when it
 * is printed. A further likelihood evaluation at higher verbosity refills the area, which is why
 * it comes after the printing and the diagonal is set again.
 */
#include "report/report_3b.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/fixed_field.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/likelihood_3b.h"
#include "models/model_areas.h"
#include "models/path_model_3b.h"
#include "report/variance_component_page.h"

namespace loomkin::report {
namespace {

constexpr int kMeansAndVariances = 12;
constexpr int kColumnWidth = 9;  // 4X,A3,2X and F9.5
constexpr int kDecimals = 5;
constexpr std::array<std::string_view, 6> kVariableLabels = {"PF ", "IF ", "PM ",
                                                             "IM ", "PC ", "IC "};

void check_parameters(const FittedAnalysis& fit) {
  constexpr auto n = static_cast<std::size_t>(models::kParameters3b);
  const bool sizes = fit.names.size() == n && fit.xall.size() == n && fit.itp.size() == n &&
                     fit.itp_before_fit.size() == n && fit.se.size() == n && fit.u.size() == n;
  if (!sizes) {
    host::message("OUTPUT3B: PARAMETER VECTORS INCONSISTENT WITH NALL = 26");
    host::stop();
  }
}

// An ITP of 0 alone does not tell a parameter fixed from the start from one the optimizer stopped
// at a bound; the code saved before the fit does. A pair of 0 now and 1 before is at a bound, 0
// and 0 is fixed.
bool set_at_bound(std::span<const std::int32_t> itp,
                  std::span<const std::int32_t> itpsav,
                  std::size_t i) {
  return itp[i] == 0 && itpsav[i] == 1;
}

// A "(AT BOUND)" line for each line of a block that has such parameters:
// each one's name in its column, blanks in the others.
void write_at_bound_line(int iut,
                         std::span<const std::string_view> names,
                         std::span<const std::int32_t> itp,
                         std::span<const std::int32_t> itpsav) {
  // Takes the names twelve at a time, as the other lines of the block are broken, so the columns
  // agree.
  for (std::size_t first = 0; first < names.size(); first += 12) {
    std::array<char, 12 * kColumnWidth> line;
    line.fill(' ');
    const std::size_t count = std::min<std::size_t>(12, names.size() - first);
    for (std::size_t k = 0; k < count; ++k) {
      if (!set_at_bound(itp, itpsav, first + k)) continue;
      const std::string_view name = names[first + k];
      // The offset of 4 repeats the 4X of the heading's 4X,A3,2X: for k = 2 the column starts at
      // 18 and the name at 22. The label (AT BOUND) with its leading blank is eleven characters,
      // like the labels of the other lines.
      std::copy(name.begin(), name.end(),
                line.begin() + static_cast<std::ptrdiff_t>(k * kColumnWidth + 4));
    }
    const std::string_view text(line.data(), count * kColumnWidth);
    // A line without a parameter at a bound is left out; this also ensures that the search for the
    // last non-blank below finds one.
    if (text.find_first_not_of(' ') == std::string_view::npos) continue;
    io::write(iut, "(' (AT BOUND)',A)", text.substr(0, text.find_last_not_of(' ') + 1));
  }
}

// The S.E. line of a block: " NOT EST." in the column of an estimate whose
// standard error is not estimable.
void write_standard_errors(int iut,
                           std::span<const double> se,
                           std::span<const char> not_estimable) {
  // The numbers are turned into text first so that words can stand in a numeric column; the
  // replacement is nine characters, exactly the column width. An empty not_estimable leaves the
  // numbers as they are.
  std::vector<std::string> texts = io::fixed_fields(se, kColumnWidth, kDecimals);
  for (std::size_t k = 0; k < not_estimable.size(); ++k)
    if (not_estimable[k] != 0) texts[k] = " NOT EST.";
  io::write(iut, "((' S.E.     :',12A9))", texts);
}

}  // namespace

void write_parameter_blocks_3b(int iut,
                               std::span<const std::string_view> names,
                               std::span<const double> xall,
                               std::span<const double> u,
                               std::span<const double> se,
                               std::span<const std::int32_t> itp,
                               std::span<const std::int32_t> itpsav,
                               std::span<const char> not_estimable) {
  const std::size_t nall = names.size();
  const std::size_t k = nall - kMeansAndVariances;
  // With 26 names k is 14 and the blocks are 0 to 6, 7 to 13 and 14 to 25. The subtraction is
  // unsigned, so there must be at least twelve names.
  const std::size_t bounds[4] = {0, k / 2, k, nall};
  for (int b = 0; b < 3; ++b) {
    const std::size_t first = bounds[b], count = bounds[b + 1] - first;
    // The inner parentheses form the group a Fortran format returns to when values remain, so a
    // thirteenth name starts a new labelled line. The slash stands outside the group and gives one
    // blank line per block.
    io::write(iut, "(/,(' PARAMETER:',12(4X,A3,2X)))", names.subspan(first, count));
    io::write(iut, "((' ESTIMATES:',12A9))",
              io::fixed_fields(xall.subspan(first, count), kColumnWidth, kDecimals));
    io::write(iut, "((' U-SCORES :',12A9))",
              io::fixed_fields(u.subspan(first, count), kColumnWidth, kDecimals));
    // An empty not_estimable is passed on as it is, since taking a part of it at a later block's
    // offset would go out of range.
    write_standard_errors(
        iut, se.subspan(first, count),
        not_estimable.empty() ? not_estimable : not_estimable.subspan(first, count));
    write_at_bound_line(iut, names.subspan(first, count), itp.subspan(first, count),
                        itpsav.subspan(first, count));
  }
}

// The parents' variables correlate 1 with themselves; the model leaves their
// diagonal cells 0.
void set_parents_diagonal(std::span<double, 36> cordat) {
  // In a 6 x 6 array stored by columns the diagonal cells lie 7 apart, here 0, 7, 14 and 21. The
  // children's cells 28 and 35 are left as the model set them.
  for (std::size_t v = 0; v < 4; ++v) cordat[7 * v] = 1.0;
}

void write_expected_correlations(int iut, std::span<double, 36> cordat) {
  auto at = [&](int i, int j) -> double& { return cordat[static_cast<std::size_t>(6 * j + i)]; };
  set_parents_diagonal(cordat);
  io::write(iut, "(/,/,' ',17X,19X,'CORRELATION ESTIMATES')");
  io::write(iut, "(/,' ',17X,2X,6(6X,A3,1X))", kVariableLabels);
  for (int b = 0; b < 6; ++b) {
    // Column b of the array is printed as row b of the table: b = 2 takes cells 12 to 14, the
    // upper triangle down to the diagonal.
    io::write(iut, "(/,' ',17X,A2,6F10.5)", kVariableLabels[static_cast<std::size_t>(b)],
              cordat.subspan(static_cast<std::size_t>(6 * b), static_cast<std::size_t>(b + 1)));
  }
  // This is cell 29, below the diagonal, which the table above does not print. Its mirror image,
  // cell 34, is the one shown in the last row, so the two must not be exchanged.
  io::write(iut, "(/,/,' ',17X,'     SIBLING PHENOTYPE -VS- SELF-INDEX CORRELATION =',F10.5)",
            at(5, 4));
}

void output3b(int unit,
              const FittedAnalysis& fit,
              fit::ModelFitResult& result,
              std::int32_t iverb,
              double dh) {
  check_parameters(fit);
  write_report_opening(unit, fit, result);
  io::eject(unit);
  write_summary_line(unit, result);
  write_verdict_lines(unit, fit);
  // Without the covariance matrix (its factorization failed) no parameter
  // still iterated has a standard error.
  std::vector<char> no_covariance;
  // The fit's own flags hold unless IVAR is -1, when they are replaced and not merged. The vector
  // is declared outside the branch because this span still views it when the variance components
  // are written.
  std::span<const char> not_estimable = fit.not_estimable;
  if (fit.ivar == -1) {
    for (const std::int32_t t : fit.itp) no_covariance.push_back(t == 1 ? 1 : 0);
    not_estimable = no_covariance;
  }
  write_parameter_blocks_3b(unit, fit.names, fit.xall, fit.u, fit.se, fit.itp, fit.itp_before_fit,
                            not_estimable);
  write_expected_correlations(unit, models::correlation_area());
  // Of the estimates only the leading path parameters are passed, while itp and not_estimable go
  // in whole. The constraint values in fit.cc are overwritten here.
  vap(fit.xall.first(models::kPathParameters), fit.itp, models::ConstMatrix{fit.cov.data(), fit.ldc}, fit.cc, unit,
      dh, fit.ivar, not_estimable);
  // Below this level no evaluation takes place, so result.fx, and with it the value the entry
  // point returns in FX, stays as it came in.
  if (iverb >= 3) {
    // The closing evaluation leaves cordat_ as the report showed it.
    evaluate_with_goodness_of_fit(&models::fun3b, fit, result);
    set_parents_diagonal(models::correlation_area());
  }
}

}  // namespace loomkin::report

extern "C" void output3b_(const int32_t* nall,
                          const loomkin_char* pnames,
                          double* xall,
                          const int32_t* itp,
                          const double* se,
                          const double* u,
                          const double* cov,
                          const int32_t* ldc,
                          const int32_t* nc,
                          double* cc,
                          const int32_t* ivar,
                          const int32_t* iverb,
                          const int32_t* iut,
                          const double* dh,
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
    // ITPSAV is moved from the end of the exported list to the place after ITP that the
    // constructor expects.
    report::ExportedFit e(nall, pnames, xall, itp, itpsav, se, u, cov, ldc, nc, cc, ivar, nit, nfe,
                          ptg, idg, fx, fc, nk, msg);
    report::output3b(*iut, e.fit, e.result, *iverb, *dh);
    *fx = e.result.fx;
  });
}
