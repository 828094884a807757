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

// likelihood_3a with dFX/dXALL in `gx` (30 values).
FamilyFit likelihood_3a_gradient(std::span<const double> xall,
                                 std::span<double, 36> cordat,
                                 const FamilyData& data,
                                 FamilyLikelihood& work,
                                 std::span<double> gx);

// fun3a with its gradient, for NALL = xall.size() and NC = cc.size(): FX and
// CC as fun3a sets them (no goodness-of-fit lines), gx(0..29) = dFX/dXALL
// for every parameter, iterated or not, and the constraint Jacobian
// cjac(NC x NALL, column-major) = 0. At a point where a family's matrix is
// not positive definite FX is the eigenvalue fallback's value and gx its
// gradient (defined where no eigenvalue is 0 or at the fallback's floor);
// such a point is no likelihood and no progress for a minimizer.
void fun3a_gradient(double& fx,
                    std::span<const double> xall,
                    std::span<double> gx,
                    std::span<double> cc,
                    std::span<double> cjac);

// fun3a at xall (FX, cordat_, posdef_ as fun3a sets them, no goodness-of-
// fit lines) and values[k] = FX at xall + h[k] e_k for every k with
// h[k] != 0, as forward or central difference quotients need them, by
// updating the groups' terms (see coordinate_steps.h); values[k] = FX where
// h[k] = 0. One parameter moves at a time: a parameter tied to others by
// equalities moves them too, which takes a full evaluation. Where given,
// not_positive_definite[k] receives the families whose matrix is not
// positive definite at that moved point (posdef_'s count at the point), and
// near_singular[k] those whose matrix is nearly singular there.
void fun3a_steps(double& fx,
                 std::span<const double> xall,
                 std::span<const double> h,
                 std::span<double> values,
                 std::span<std::int32_t> not_positive_definite = {},
                 std::span<std::int32_t> near_singular = {});

}  // namespace loomkin::models
