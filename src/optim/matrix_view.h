// The optimizer's own views over the caller's column-major arrays, 1-based so
// that its routines read like their formulas: column j of a matrix starts at
// (j - 1) * ld. The dense routines of linalg/ address matrices 0-based; a
// view hands them its array with matrix().
#pragma once

#include <cstddef>
#include <span>

#include "linalg/matrix_view.h"

namespace loomkin::optim {

class MatrixView {
 public:
  MatrixView(double* data, int leading_dimension) : data_(data), ld_(leading_dimension) {}
  double& operator()(int i, int j) const {
    return data_[static_cast<std::ptrdiff_t>(j - 1) * ld_ + (i - 1)];
  }
  int leading_dimension() const { return ld_; }
  // The same array addressed as linalg/ does, element (i, j) at (i - 1, j - 1).
  linalg::Matrix matrix() const { return {data_, ld_}; }

 private:
  double* data_;
  int ld_;
};

// A vector of n doubles seen 1-based.
class VectorView {
 public:
  VectorView() = default;
  VectorView(double* data, int n) : data_(data), n_(n) {}
  explicit VectorView(std::span<double> s) : data_(s.data()), n_(static_cast<int>(s.size())) {}
  double& operator()(int i) const { return data_[i - 1]; }
  int size() const { return n_; }
  double* data() const { return data_; }
  std::span<double> span() const { return {data_, static_cast<std::size_t>(n_)}; }

 private:
  double* data_ = nullptr;
  int n_ = 0;
};

}  // namespace loomkin::optim
