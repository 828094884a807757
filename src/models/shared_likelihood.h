// What the model functions share across evaluations: the family data area
// seen as family data, the goodness-of-fit switch, and one evaluation work
// space sized for the family data area.
#pragma once

#include <cstdint>
#include <span>

#include "models/family_likelihood.h"

namespace loomkin::models {

// famdat_ as the likelihood reads it.
FamilyData family_area_data();

// gof_: on only while its switch is 1.
GoodnessOfFit goodness_of_fit_switch();

// Set up on first use; every later evaluation allocates nothing.
FamilyLikelihood& shared_family_likelihood();

// An exported array argument of `n` elements as a span (empty for n < 1).
template <class T>
std::span<T> exported_span(T* data, std::int32_t n) {
  return {data, n > 0 ? static_cast<std::size_t>(n) : 0u};
}

}  // namespace loomkin::models
