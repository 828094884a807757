// Model 3B: the family likelihood with the correlations that the path model
// implies, and the path model's constraint values.
#pragma once

#include <cstdint>
#include <span>

#include "input/parameter_tables.h"
#include "loomkin/models.h"
#include "models/family_likelihood.h"

namespace loomkin::models {

inline constexpr std::int32_t kParameters3b =
    input::kModel3bParameters;  // 14 paths, 6 means, 6 variances

// -ln L of model 3B at `xall`: `parms` receives the path model, `cordat` the
// expected correlations and cc(0..9) the constraint values (further entries
// of `cc` are set to 0). Stops unless `xall` holds 26 parameters and `cc`
// room for the ten constraints.
FamilyFit likelihood_3b(std::span<const double> xall,
                        std::span<double, 36> cordat,
                        std::span<double> cc,
                        loomkin_parms& parms,
                        const FamilyData& data,
                        GoodnessOfFit gof,
                        FamilyLikelihood& work);

// The model function of model 3B over the shared areas: FX = -ln L of the
// families of the family data area, parms_, cordat_ and posdef_ set, the
// goodness-of-fit lines written while gof_ is on, CC(1..10) the constraint
// values (CC(11..NC) = 0).
void fun3b(double& fx, std::span<const double> xall, std::span<double> cc);

}  // namespace loomkin::models
