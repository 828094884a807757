// The means, variances and correlations that a parameter vector of model 3A
// or 3B gives the family likelihood, with their derivatives by each
// parameter: the link from a fit's estimates to what single families and
// single correlations are judged by.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "models/family_likelihood.h"

namespace loomkin::models {

// The coordinates of a NormalModel in one flat order: the six means, the
// six variances, then the 36 cells of the correlation matrix (column-major,
// as NormalModel reads them).
inline constexpr int kModelCoordinates = 2 * kFamilyVariables + kFamilyVariables * kFamilyVariables;
inline constexpr int kFirstCorrelationCoordinate = 2 * kFamilyVariables;
using ModelCoordinates = std::array<double, kModelCoordinates>;

double coordinate(const NormalModelGradient& gradient, int c);

struct ModelPoint {
  ModelCoordinates values{};
  // d values / d xall(i), one entry per parameter of the vector.
  std::vector<ModelCoordinates> derivatives;

  NormalModel model() const;
};

// Model 3A: 30 parameters, the correlations placed as set_correlations_3a
// places them (1 on the parents' diagonal).
ModelPoint model_point_3a(std::span<const double> xall);
// Model 3B: 26 parameters, the expected correlations of the paths as
// set_correlations_3b places them (0 on the parents' diagonal, which no
// family matrix reads).
ModelPoint model_point_3b(std::span<const double> xall);

}  // namespace loomkin::models
