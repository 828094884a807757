// The one index convention of the dense routines here: a matrix is held in
// the caller's column-major array and addressed 0-based, element (i, j) of a
// matrix with leading dimension `ld` at data[j * ld + i]. A matrix passed as a
// std::span of m * m values has ld = m. Routines that read a symmetric matrix
// read its upper triangle (i <= j) unless they say otherwise.
#pragma once

#include <cstddef>

namespace loomkin::linalg {

template <class T>
struct ColumnMajor {
  T* data;
  int ld;
  T& operator()(int i, int j) const { return data[static_cast<std::ptrdiff_t>(j) * ld + i]; }
  operator ColumnMajor<const T>() const { return {data, ld}; }
};

using Matrix = ColumnMajor<double>;
using ConstMatrix = ColumnMajor<const double>;

}  // namespace loomkin::linalg
