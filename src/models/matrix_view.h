// Column-major matrices held in a caller's array, addressed 0-based.
#pragma once

#include <cstddef>

namespace loomkin::models {

// Element (i, j) of a matrix with leading dimension `ld` is data[j * ld + i].
template <class T>
struct ColumnMajor {
  T* data;
  int ld;
  T& operator()(int i, int j) const { return data[static_cast<std::ptrdiff_t>(j) * ld + i]; }
  operator ColumnMajor<const T>() const { return {data, ld}; }
};

using Matrix = ColumnMajor<double>;
using ConstMatrix = ColumnMajor<const double>;

}  // namespace loomkin::models
