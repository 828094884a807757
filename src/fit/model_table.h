// Which model function each model number of the optimizer's interface
// stands for: 1 optim::funalm (constrained test problems), 2 optim::fungem
// (unconstrained test problems), 3 models::fun3a (model 3A), 4
// models::fun3b (model 3B).
#pragma once

#include <cstdint>

#include "optim/model_function.h"

namespace loomkin::fit {

// The function of model number `ifun`, or nullptr for a number outside 1..4.
optim::ModelFunction model_function(std::int32_t ifun);

}  // namespace loomkin::fit
