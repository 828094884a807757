// The positive-definite guard of a polished fit: a point at which any
// family's covariance matrix is not positive definite is no likelihood (the
// model's eigenvalue fallback gives it a value all the same), so the guarded
// model functions give it no value at all, which every comparison of the
// optimizer counts as no progress.
#pragma once

#include <cstdint>

#include "optim/model_function.h"

namespace loomkin::fit {

// Families whose covariance matrix was not positive definite at the latest
// evaluation of a model.
std::int32_t non_positive_definite_families();

// The function of model number `ifun` with FX set to a quiet NaN wherever a
// family's covariance matrix is not positive definite; the test problems'
// functions (numbers 1 and 2) unchanged; nullptr for other numbers.
optim::ModelFunction guarded_model_function(std::int32_t ifun);

}  // namespace loomkin::fit
