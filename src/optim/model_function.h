// The model-function interface of the optimizer: (FX, XALL, NALL, CC, NC).
// A model sets FX from XALL and, when it has constraints, CC(1..NC); NALL and
// NC are the sizes of the spans. The model number selects the function:
//   1 funalm (constrained test problems), 2 fungem (unconstrained test
//   problems), 3 models::fun3a (model 3A), 4 models::fun3b (model 3B).
#pragma once

#include <cstdint>
#include <span>

namespace loomkin::optim {

using ModelFunction = void (*)(double& fx, std::span<const double> xall, std::span<double> cc);

// The function of model number `ifun`, or nullptr for a number outside 1..4.
// Defined by the fitting stage (fit/model_table.cpp), which knows the models;
// the optimizer itself knows only this interface.
ModelFunction model_function(std::int32_t ifun);

// The test problems' model functions (model numbers 1 and 2).
void funalm(double& fx, std::span<const double> xall, std::span<double> cc);
void fungem(double& fx, std::span<const double> xall, std::span<double> cc);

}  // namespace loomkin::optim
