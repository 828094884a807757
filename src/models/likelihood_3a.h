// Model 3A: six means, six variances and eighteen familial correlations,
// estimated directly by the family likelihood.
#pragma once

#include <cstdint>
#include <span>

#include "models/family_likelihood.h"

namespace loomkin::models {

inline constexpr std::int32_t kParameters3a = 30;

// Writes the correlations of the model 3A vector `xall` (30 parameters) into
// `cordat` (column-major 6 x 6): 1 on the diagonal, R12 .. R56 above it in
// row order, then R55, R66 on the children's diagonal and R65 at (6, 5).
// The other entries below the diagonal are left as they are.
void set_correlations_3a(std::span<const double> xall, std::span<double, 36> cordat);

// -ln L of model 3A at `xall`; `cordat` receives the model's correlations.
// Stops unless `xall` holds 30 parameters.
FamilyFit likelihood_3a(std::span<const double> xall,
                        std::span<double, 36> cordat,
                        const FamilyData& data,
                        GoodnessOfFit gof,
                        FamilyLikelihood& work);

}  // namespace loomkin::models
