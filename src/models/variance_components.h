// The variance components of model 3B: the standardized variance of a child's
// and of an adult's phenotype split into genetic, cultural, covariance and
// residual parts, with delta-method standard errors from the covariance
// matrix of the estimates, and the page of the result report that shows them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "models/matrix_view.h"

namespace loomkin::models {

// The components in the order vapfun numbers them (1-based).
enum class VarianceComponent : std::int32_t {
  genetic_children = 1,
  cultural_children,
  covariance_children,
  residual_children,
  genetic_adults,
  cultural_adults,
  covariance_adults,
  residual_adults,
  genotype_environment_correlation,
};

inline constexpr int kPhenotypeComponents = 8;  // children's four, then adults' four

// What each of the ten constraint values of model 3B bounds, as the report
// labels it: 1 minus the constraint value for the first nine, U * M itself.
inline constexpr std::array<std::string_view, 10> kConstraintLabels = {
    "VARIANCE OF CHILD'S PHENOTYPE    =", "VARIANCE OF ADULT'S PHENOTYPE    =",
    "VARIANCE OF CHILD'S ENVIRONMENT  =", "VARIANCE OF ADULT'S ENVIRONMENT  =",
    "VARIANCE OF CHILD'S INDEX        =", "VARIANCE OF ADULT'S INDEX        =",
    "CORRELATION BETWEEN MARITAL C'S  =", "CORRELATION BETWEEN MARITAL G'S  =",
    "MARITAL C  MARITAL G CORRELATION =", "U * M                            ="};

// Component `num` (1..9) at the fourteen path parameters. Stops unless
// `paths` holds 14 values and `num` is in 1..9.
double vapfun(std::int32_t num, std::span<const double> paths);

struct VarianceComponents {
  std::array<double, kPhenotypeComponents> value{};
  std::array<double, kPhenotypeComponents> se{};  // 0 without a covariance matrix
  double ge_correlation = 0.0;
};

// The components at `paths` with their standard errors: forward differences
// of step dh in each iterated path parameter (itp = 1), the parameters tied to
// it moved with it, through `cov`, the covariance matrix of the iterated
// parameters (the iterated paths come first), read only when ivar = 1.
// `paths` is moved and restored; it holds the same values on return.
VarianceComponents variance_components(std::span<double> paths,
                                       std::span<const std::int32_t> itp,
                                       ConstMatrix cov,
                                       double dh,
                                       std::int32_t ivar);

// vap: the components page on unit `iut` (a new page), the genotype-
// environment correlation and the quantities behind the constraints: on
// return cc(0..8) hold 1 - cc(k), cc(9) stays U * M. Stops unless `paths`
// holds 14 values.
void vap(std::span<double> paths,
         std::span<const std::int32_t> itp,
         ConstMatrix cov,
         std::span<double> cc,
         int iut,
         double dh,
         std::int32_t ivar);

}  // namespace loomkin::models
