// The variance components of model 3B with delta-method standard errors from
// the covariance matrix of the estimates, and the page of the result report
// that shows them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "models/matrix_view.h"
#include "models/variance_components.h"

namespace loomkin::report {

struct VarianceComponents {
  std::array<double, models::kPhenotypeComponents> value{};
  std::array<double, models::kPhenotypeComponents> se{};  // 0 without a covariance matrix
  // False where the covariance matrix could not be formed (IVAR = -1) or
  // the component moves with a path that has no standard error.
  std::array<bool, models::kPhenotypeComponents> se_estimated{};
  double ge_correlation = 0.0;
};

// The components at `paths` with their standard errors: forward differences
// of step dh in each iterated path parameter (itp = 1), the parameters tied to
// it moved with it, through `cov`, the covariance matrix of the iterated
// parameters (the iterated paths come first), read only when ivar = 1.
// `paths` is moved and restored; it holds the same values on return.
// `not_estimable` (per parameter, may be empty) marks the paths without a
// standard error.
VarianceComponents variance_components(std::span<double> paths,
                                       std::span<const std::int32_t> itp,
                                       models::ConstMatrix cov,
                                       double dh,
                                       std::int32_t ivar,
                                       std::span<const char> not_estimable = {});

// vap: the components page on unit `iut` (a new page), the genotype-
// environment correlation and the quantities behind the constraints: on
// return cc(0..8) hold 1 - cc(k), cc(9) stays U * M. Stops unless `paths`
// holds 14 values. A standard error that is not estimated prints as
// "N.EST" in its field.
void vap(std::span<double> paths,
         std::span<const std::int32_t> itp,
         models::ConstMatrix cov,
         std::span<double> cc,
         int iut,
         double dh,
         std::int32_t ivar,
         std::span<const char> not_estimable = {});

}  // namespace loomkin::report
