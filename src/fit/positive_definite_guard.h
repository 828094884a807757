// The positive-definite guard of a polished fit: a point at which any
// family's covariance matrix is not positive definite is no likelihood (the
// model's eigenvalue fallback gives it a value all the same), and neither is
// one at which a family's matrix is nearly singular (its correlation
// matrix's smallest eigenvalue below models::kRelativeEigenvalueFloor), where
// the likelihood rises to a spike as the matrix nears singular; the guarded
// model functions give such a point no value at all, which every comparison
// of the optimizer counts as no progress.
#pragma once

#include <cstdint>

#include "optim/model_function.h"

namespace loomkin::fit {

// Families whose matrix gave no likelihood at the latest evaluation of a
// model under the guard: not positive definite or nearly singular.
std::int32_t families_without_likelihood();
// Of those, the nearly singular ones.
std::int32_t nearly_singular_families();

// The function of model number `ifun` with FX set to a quiet NaN wherever a
// family's matrix gives no likelihood; the test problems'
// functions (numbers 1 and 2) unchanged; nullptr for other numbers.
optim::ModelFunction guarded_model_function(std::int32_t ifun);

}  // namespace loomkin::fit
