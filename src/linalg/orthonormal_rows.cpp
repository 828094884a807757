#include "linalg/orthonormal_rows.h"

#include <algorithm>
#include <cmath>

#include "linalg/dot.h"

namespace loomkin::linalg {
namespace {

// Takes from `v` its part along each of the `count` directions of `q`,
// twice over, adding the parts to `parts` when it is not empty.
void orthogonalize(std::span<double> v,
                   std::span<const double> q,
                   std::size_t count,
                   std::span<double> parts) {
  const std::size_t n = v.size();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < count; ++j) {
      const std::span<const double> qj = q.subspan(j * n, n);
      const double part = dot(v, qj);
      for (std::size_t i = 0; i < n; ++i) v[i] -= part * qj[i];
      if (!parts.empty()) parts[j] += part;
    }
  }
}

}  // namespace

bool OrthonormalRows::add(std::span<const double> row, double tolerance) {
  std::vector<double> v(row.begin(), row.end());
  std::vector<double> parts(rank() + 1, 0.0);
  const double length = std::sqrt(dot(v, v));
  orthogonalize(v, q_, rank(), std::span(parts).first(rank()));
  const double rest = std::sqrt(dot(v, v));
  if (!(length > 0.0) || !(rest > tolerance * length)) return false;
  for (double& x : v) x /= rest;
  q_.insert(q_.end(), v.begin(), v.end());
  parts.back() = rest;
  r_.insert(r_.end(), parts.begin(), parts.end());
  diagonal_.push_back(rest);
  return true;
}

std::vector<double> OrthonormalRows::coefficients(std::span<const double> v) const {
  const std::size_t m = rank();
  std::vector<double> t(m), x(m);
  for (std::size_t j = 0; j < m; ++j) t[j] = dot(v, std::span(q_).subspan(j * n_, n_));
  // sum_{i >= j} x(i) r(i, j) = t(j), solved from the last row up; row i of
  // r starts at i (i + 1) / 2.
  for (std::size_t j = m; j-- > 0;) {
    double s = t[j];
    for (std::size_t i = j + 1; i < m; ++i) s -= x[i] * r_[i * (i + 1) / 2 + j];
    x[j] = s / diagonal_[j];
  }
  return x;
}

std::vector<double> OrthonormalRows::complement() const {
  std::vector<double> basis = q_;
  std::size_t count = rank();
  std::vector<double> e(n_);
  for (std::size_t k = 0; k < n_ && count < n_; ++k) {
    std::fill(e.begin(), e.end(), 0.0);
    e[k] = 1.0;
    orthogonalize(e, basis, count, {});
    const double rest = std::sqrt(dot(e, e));
    if (!(rest > 1e-6)) continue;
    for (double& x : e) x /= rest;
    basis.insert(basis.end(), e.begin(), e.end());
    ++count;
  }
  return std::vector<double>(basis.begin() + static_cast<std::ptrdiff_t>(rank() * n_), basis.end());
}

}  // namespace loomkin::linalg
