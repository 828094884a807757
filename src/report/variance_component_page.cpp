/*
 * Estimates the standard error of each variance component by moving one iterated path at a time
 * and combining the resulting derivatives with the covariance matrix, then lays values and errors
 * out as a report page. vap checks the paths and constraint values, starts the page, gets the
 * numbers from variance_components and writes them as a table followed by the constraint
 * quantities. The paths are moved in the caller's own storage while this runs, so nothing else may
 * use them meanwhile. vap_ gives the same page to callers that pass plain pointers.
 */
#include "report/variance_component_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/fixed_field.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/path_model_3b.h"
#include "models/shared_likelihood.h"
#include "optim/equalities.h"

namespace loomkin::report {
namespace {

using models::ConstMatrix;
using models::kConstraintLabels;
using models::kConstraints3b;
using models::kPathParameters;
using models::kPhenotypeComponents;
using models::require_paths;
using models::VarianceComponent;
using models::vapfun;


// The walk over the paths reads their indicators; fewer is the caller's fault.
void require_indicators(std::span<const std::int32_t> itp) {
  if (itp.size() < static_cast<std::size_t>(kPathParameters)) {
    host::message("VAP: FEWER ITERATION INDICATORS THAN PATH PARAMETERS",
                  static_cast<std::int32_t>(itp.size()));
    host::stop();
  }
}

// Delta-method variance D' COV D from the upper triangle of COV.
double quadratic_form(std::span<const double> d, ConstMatrix cov) {
  // Each off-diagonal pair is visited once and counted twice. With d = (1, 2), variances 4 and 9
  // and covariance 1, the first pass adds 4 and the second 36 + 2 * 1 * 2 = 40, giving 44.
  double variance = 0.0;
  for (int a = 0; a < static_cast<int>(d.size()); ++a) {
    double cross = 0.0;
    for (int b = 0; b < a; ++b) cross += cov(b, a) * d[b];
    variance += cov(a, a) * d[a] * d[a] + 2.0 * cross * d[a];
  }
  return variance;
}

}  // namespace

VarianceComponents variance_components(std::span<double> paths,
                                       std::span<const std::int32_t> itp,
                                       ConstMatrix cov,
                                       double dh,
                                       std::int32_t ivar,
                                       std::span<const char> not_estimable) {
  require_paths(paths, "VAP: NALL INCONSISTENT");
  require_indicators(itp);
  const std::span<const std::int32_t> path_itp = itp.first(kPathParameters);
  VarianceComponents out;
  for (int k = 0; k < kPhenotypeComponents; ++k) out.value[k] = vapfun(k + 1, paths);
  out.ge_correlation =
      vapfun(static_cast<std::int32_t>(VarianceComponent::genotype_environment_correlation), paths);
  // With ivar = 0 the flags stay true and the errors stay 0, so the page shows zeros; only -1
  // turns every component to N.EST here.
  out.se_estimated.fill(ivar != -1);
  if (ivar != 1) return out;

  std::array<double, kPathParameters> saved;
  std::copy(paths.begin(), paths.end(), saved.begin());
  std::array<double, kPathParameters> derivative{};
  for (int k = 0; k < kPhenotypeComponents; ++k) {
    int m = 0;
    for (int j = 0; j < kPathParameters; ++j) {
      // m counts only the iterated paths, so that derivative[m] lines up with row m of the
      // covariance matrix. With indicators 1, 0, 1 the third path fills derivative[1].
      if (path_itp[j] != 1) continue;
      // The covariance matrix treats j and the parameters tied to it as one:
      // they move together, as in every evaluation of the fit.
      paths[j] += dh;
      optim::apply_equalities(paths, path_itp);
      derivative[m++] = (vapfun(k + 1, paths) - out.value[k]) / dh;
      // Restores from the copy instead of subtracting dh, which could leave a rounding error and
      // would not undo the changes made to tied parameters.
      std::copy(saved.begin(), saved.end(), paths.begin());
      const bool without_error =
          static_cast<std::size_t>(j) < not_estimable.size() && not_estimable[j] != 0;
      // The test against exactly 0 works because a component that does not use the moved path is
      // computed from the same numbers twice, and the difference cancels completely.
      if (without_error && derivative[m - 1] != 0.0) out.se_estimated[k] = false;
    }
    const double variance = quadratic_form(std::span(derivative).first(m), cov);
    // A variance that is negative or not a number fails the comparison and gives 0, so the square
    // root never sees it.
    out.se[k] = variance > 0.0 ? std::sqrt(variance) : 0.0;
  }
  return out;
}

void vap(std::span<double> paths,
         std::span<const std::int32_t> itp,
         ConstMatrix cov,
         std::span<double> cc,
         int iut,
         double dh,
         std::int32_t ivar,
         std::span<const char> not_estimable) {
  require_paths(paths, "VAP: NALL INCONSISTENT");
  if (cc.size() < static_cast<std::size_t>(kConstraints3b)) {
    host::message("VAP: FEWER CONSTRAINT VALUES THAN THE 10 OF THE MODEL",
                  static_cast<std::int32_t>(cc.size()));
    host::stop();
  }
  io::eject(iut);
  io::write(iut, "(/,33X,'VARIANCE COMPONENTS WITH STANDARD ERRORS:')");
  const VarianceComponents v = variance_components(paths, itp, cov, dh, ivar, not_estimable);
  // Overwrites the caller's constraint values, all but the last: 0.25 becomes 0.75. A second call
  // with the same array would turn them back to 0.25, so it must be refilled before each call.
  for (int k = 0; k < kConstraints3b - 1; ++k) cc[k] = 1.0 - cc[k];

  io::write(iut,
            "(/,33X,46('*'),/,33X,'SOURCE      ',15X,'PHENOTYPE',10X,/,33X,'            ',6X,"
            "'CHILDREN',11X,'ADULTS   ',/,33X,46('*'))");
  // Each row: children, adults; a standard error not estimated says so in
  // its (F5.3) field. Each number is in its field's F edit where it fits.
  constexpr std::array<const char*, 4> kRows{"GENETIC     ", "CULTURAL    ", "COVARIANCE  ",
                                             "RESIDUAL    "};
  // The format and the list of fields grow together: each A edit added must have its string pushed
  // in the same order, or later numbers land in the wrong columns.
  std::string format = "(/";
  std::vector<std::string> fields;
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    format += std::string(r == 0 ? "," : ",/,") + "33X,'" + kRows[r] + "'";
    // Children's components occupy the first four places and adults' the next four, so row 1
    // (CULTURAL) takes values 1 and 5.
    for (const std::size_t k : {r, r + 4}) {
      format += ",A";
      fields.push_back(io::fixed_field(v.value[k], k == r ? 8 : 12, 3));
      if (v.se_estimated[k]) {
        format += ",'(',A,')'";
        fields.push_back(io::fixed_field(v.se[k], 5, 3));
      } else {
        format += ",'(N.EST)'";
      }
    }
  }
  io::write(iut, format + ")", fields);
  io::write(iut, "(/,33X,46('*'))");
  io::write(iut,
            "(/,/,33X,'GENOTYPE ENVIRONMENT CORRELATION =',F10.4,/,/,"
            "33X,'VALUES OF NON-LINEAR CONSTRAINTS:',/)",
            v.ge_correlation);
  for (int k = 0; k < kConstraints3b; ++k) {
    io::write(iut, "(33X,A,F10.4)", kConstraintLabels[static_cast<std::size_t>(k)], cc[k]);
  }
}

}  // namespace loomkin::report

extern "C" {

void vap_(const int32_t* k,
          double* xall,
          const int32_t* itp,
          const double* cov,
          const int32_t* ldc,
          const int32_t* nc,
          double* cc,
          const int32_t* iut,
          const double* dh,
          const int32_t* ivar) {
  // No not_estimable marks are passed, so through this entry a standard error is shown as N.EST
  // only when ivar is -1.
  loomkin::host::exported([&] {
    namespace models = loomkin::models;
    loomkin::report::vap(models::exported_span(xall, *k), models::exported_span(itp, *k),
                models::ConstMatrix{cov, *ldc}, models::exported_span(cc, *nc), *iut, *dh, *ivar);
  });
}

}  // extern "C"
