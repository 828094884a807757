// A statement passed to an exported routine: NUL-terminated, or blank-padded
// to the width of a data-description card.
#pragma once

#include <cstddef>
#include <string_view>

#include "loomkin/transform.h"

namespace loomkin::transform {

inline std::string_view statement_argument(const char* text) {
  std::size_t n = 0;
  while (n < LOOMKIN_TX_TEXT_WIDTH && text[n] != '\0') ++n;
  return std::string_view(text, n);
}

}  // namespace loomkin::transform
