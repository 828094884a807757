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

// likelihood_3b with dFX/dXALL in gx (26 values) and the constraint
// Jacobian in cjac (cc.size() x 26, column-major: d cc(i) / d xall(j) at
// [i + cc.size() * j]; 0 in the rows past the ten constraints and in the
// columns of the means and variances).
FamilyFit likelihood_3b_gradient(std::span<const double> xall,
                                 std::span<double, 36> cordat,
                                 std::span<double> cc,
                                 loomkin_parms& parms,
                                 const FamilyData& data,
                                 FamilyLikelihood& work,
                                 std::span<double> gx,
                                 std::span<double> cjac);

// fun3b with its gradient, for NALL = xall.size() and NC = cc.size(): FX,
// CC, parms_, cordat_ and posdef_ as fun3b sets them (no goodness-of-fit
// lines), gx(0..25) = dFX/dXALL for every parameter, iterated or not, and
// cjac(NC x NALL, column-major) = dCC(i)/dXALL(j). Where the path model
// switches branches (U*M = 0, the forms of R) the derivatives are those of
// the branch the value comes from. At a point where a family's matrix is not
// positive definite FX is the eigenvalue fallback's value and gx its
// gradient (defined where no eigenvalue is 0 or at the fallback's floor);
// such a point is no likelihood and no progress for a minimizer.
void fun3b_gradient(double& fx,
                    std::span<const double> xall,
                    std::span<double> gx,
                    std::span<double> cc,
                    std::span<double> cjac);

}  // namespace loomkin::models
