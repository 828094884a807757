// Model 3A: six means, six variances and eighteen familial correlations,
// estimated directly by the family likelihood.
#pragma once

#include <cstdint>
#include <span>

#include "models/family_likelihood.h"

namespace loomkin::models {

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

// The model function of model 3A over the shared areas: FX = -ln L of the
// families of the family data area, cordat_ and posdef_ set, the
// goodness-of-fit lines written while gof_ is on; every CC is set to 0, the
// model having no constraints.
void fun3a(double& fx, std::span<const double> xall, std::span<double> cc);

}  // namespace loomkin::models
