// The data areas the models share: correlations of the six family variables
// (cordat_), the count of non-positive-definite families (posdef_) and the
// goodness-of-fit switch with its unit (gof_).
#pragma once

#include <span>

#include "loomkin/models.h"

namespace loomkin::models {

inline constexpr int kCorrelationOrder = 6;

// cordat_ as a column-major 6 x 6 matrix: element (i, j), 0-based, at
// [j * 6 + i].
inline std::span<double, kCorrelationOrder * kCorrelationOrder> correlation_area() {
  return std::span<double, kCorrelationOrder * kCorrelationOrder>(
      &cordat_.r[0][0], kCorrelationOrder * kCorrelationOrder);
}

// The terse report of the running job (set with the default estimates, -1
// before any), where an internal error of a model is written when its own
// unit is not open.
int& job_terse_unit();

}  // namespace loomkin::models
