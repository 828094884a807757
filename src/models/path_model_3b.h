// Model 3B's path model: the genotype-environment correlation, the eighteen
// expected familial correlations and the ten constraints implied by the
// fourteen path parameters.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "loomkin/models.h"

namespace loomkin::models {

inline constexpr std::int32_t kPathParameters = 14;
inline constexpr std::int32_t kConstraints3b = 10;

// The correlation R between genotype and cultural environment: the root of
// A'R^2 + bR + c = 0 (the equilibrium R = beta*(S + P*KG*KC)) that is
// continuous with the A' = 0 solution -c/b, in a form free of cancellation;
// -b/(2A') when the discriminant is not positive.
double genotype_environment_correlation(double beta, double p, double ha, double ca, double s);

// Stores paths(0..13) in `parms` and computes the derived quantities.
void rhinit(std::span<const double> paths, loomkin_parms& parms);

// The expected correlation of equation `eqno` at `parms`. Stops on a
// generation digit other than 0 or 1, or an equation outside the table.
double rhoexp(const loomkin_parms& parms, std::int32_t eqno);

// The ten constraint values at `parms`.
void constr(const loomkin_parms& parms, std::span<double, kConstraints3b> cc);

// Fills `cordat` (column-major 6 x 6) with the expected correlations of the
// equation table, 0 everywhere else.
void set_correlations_3b(const loomkin_parms& parms, std::span<double, 36> cordat);

// The derivatives by the fourteen path parameters (in the order of XALL) of
// the expected correlations, as set_correlations_3b places them in cordat,
// and of the ten constraint values. Where the path model switches between
// branches (S = 0 when U*M <= 0, a zero BETA denominator, the forms of R)
// they are those of the branch the value is computed by; at U*M = 0+ the
// derivatives through S are infinite.
struct PathDerivatives {
  std::array<std::array<double, kPathParameters>, 36> correlations;
  std::array<std::array<double, kPathParameters>, kConstraints3b> constraints;
};
void path_derivatives(std::span<const double> paths, PathDerivatives& out);

}  // namespace loomkin::models
