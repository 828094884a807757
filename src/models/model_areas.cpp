/*
 * Defines the zero-initialised C-linkage areas the models share, checks at compile time the sizes
 * and offsets that callers rely on, and holds the terse report's unit number.
 */
#include "models/model_areas.h"

#include <cstddef>

extern "C" {
LOOMKIN_API loomkin_cordat cordat_ = {};
LOOMKIN_API loomkin_posdef posdef_ = {};
LOOMKIN_API loomkin_gof gof_ = {};
}

static_assert(sizeof(loomkin_cordat) == 6 * 6 * sizeof(double));
static_assert(offsetof(loomkin_cordat, r) == 0);
static_assert(sizeof(loomkin_posdef) == 4);
static_assert(sizeof(loomkin_gof) == 8);
static_assert(offsetof(loomkin_gof, on) == 0 && offsetof(loomkin_gof, unit) == 4);

namespace loomkin::models {

int& job_terse_unit() {
  static int unit = -1;
  return unit;
}

}  // namespace loomkin::models
