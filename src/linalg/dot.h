// The inner product of two vectors of the same length.
#pragma once

#include <cstddef>
#include <span>

namespace loomkin::linalg {

inline double dot(std::span<const double> a, std::span<const double> b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace loomkin::linalg
