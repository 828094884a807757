// The factored quasi-Newton update of B = L D L' with optimal conditioning,
// built from the gradient at the start of the iteration (GOLD), the change of
// gradient Y and the step length T (the step was T * P with B P = -GOLD).
#pragma once

#include <array>

#include "optim/matrix_view.h"

namespace loomkin::optim {

enum class UpdateResult {
  updated,               // first sweep completed
  updated_second_sweep,  // the first sweep was abandoned and the second one completed
  failed                 // excessive cancellation in the optimal conditioning
};

// Eight work vectors of N doubles.
using UpdateWork = std::array<VectorView, 8>;

// update: replaces the factors in B (leading dimension >= N) in place; the
// strict upper triangle is scratch (it receives a copy of the old L).
// Requires Y'P > 0.
UpdateResult update(
    MatrixView b, int n, VectorView gold, VectorView y, double t, const UpdateWork& work);

}  // namespace loomkin::optim
