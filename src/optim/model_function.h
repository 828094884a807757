// The model-function interface of the optimizer: (FX, XALL, NALL, CC, NC).
// A model sets FX from XALL and, when it has constraints, CC(1..NC); NALL and
// NC are the sizes of the spans. The model number selects the function:
//   1 funalm (constrained test problems), 2 fungem (unconstrained test
//   problems), 3 fun3a (model 3A), 4 fun3b (model 3B).
#pragma once

#include <cstdint>
#include <span>

namespace loomkin::optim {

using ModelFunction = void (*)(double& fx, std::span<const double> xall, std::span<double> cc);

// The function of model number `ifun`, or nullptr for a number outside 1..4.
// Stops when the number names a model that is not part of this build.
ModelFunction model_function(std::int32_t ifun);

// The test problems' model functions (model numbers 1 and 2).
void funalm(double& fx, std::span<const double> xall, std::span<double> cc);
void fungem(double& fx, std::span<const double> xall, std::span<double> cc);

}  // namespace loomkin::optim

namespace loomkin::models {

// Model 3A: FX = -ln L of the families for the 30 parameters in XALL; CC is
// not used.
void fun3a(double& fx, std::span<const double> xall, std::span<double> cc);
// Model 3B: FX = -ln L for the 26 parameters in XALL and the ten constraint
// values in CC.
void fun3b(double& fx, std::span<const double> xall, std::span<double> cc);

}  // namespace loomkin::models
