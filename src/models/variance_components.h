// The variance components of model 3B: the standardized variance of a child's
// and of an adult's phenotype split into genetic, cultural, covariance and
// residual parts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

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

// Stops with `label` unless `paths` holds the 14 path parameters.
void require_paths(std::span<const double> paths, const char* label);

// Component `num` (1..9) at the fourteen path parameters. Stops unless
// `paths` holds 14 values and `num` is in 1..9.
double vapfun(std::int32_t num, std::span<const double> paths);

}  // namespace loomkin::models
