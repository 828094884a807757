// Families drawn from a multivariate normal model of the family (means,
// variances and familial correlations) with the structure of
// families already read: each simulated family has the count vector of its
// original (the same parents present, the same number of children's
// phenotypes and indices), so a parametric bootstrap keeps the data's own
// family sizes and missingness. The values come from the covariance matrix
// the likelihood itself gives that count vector.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

#include "models/family_likelihood.h"
#include "models/family_simulator.h"

namespace loomkin::models {

// The data file's records: ID PO PH IN with 13 significant digits (in the
// widest field an FM card takes), so that nothing depends on the units of
// the data; its FM card.
inline constexpr std::string_view kStructuredFm = "FM (F8.0,1X,F1.0,1X,F20.0,1X,F20.0) ID PO PH IN";

// Writes one family per count vector of `counts` (six per family: PF IF PM
// IM PC IC, family after family), drawn with `random`. A member whose values
// are all missing gets no record; the k-th child has a phenotype when k is
// below the PC count and an index when below the IC count. Throws
// std::invalid_argument when a family's covariance matrix is not positive
// definite.
void simulate_with_structure(const NormalModel& model,
                             std::span<const std::int32_t> counts,
                             SimulationRandom& random,
                             std::ostream& data);

}  // namespace loomkin::models
