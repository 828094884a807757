// The model-function interface of the optimizer: (FX, XALL, NALL, CC, NC).
// A model sets FX from XALL and, when it has constraints, CC(1..NC); NALL and
// NC are the sizes of the spans. The optimizer is handed the function it
// minimizes; which function a model number stands for is the fitting stage's
// (fit/model_table.h), which knows the models.
#pragma once

#include <span>

namespace loomkin::optim {

using ModelFunction = void (*)(double& fx, std::span<const double> xall, std::span<double> cc);

// The test problems' model functions (model numbers 1 and 2).
void funalm(double& fx, std::span<const double> xall, std::span<double> cc);
void fungem(double& fx, std::span<const double> xall, std::span<double> cc);

}  // namespace loomkin::optim
