// Test-side truth for the family likelihood: the fixture reader, and dense
// linear algebra written independently of the library (textbook Cholesky
// L L' and the classical Jacobi eigenvalue method).
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loomkin/input.h"
#include "models/family_likelihood.h"

namespace loomkin::models::reference {

struct Families {
  std::vector<float> values;
  std::vector<std::int32_t> counts;  // six per family
  std::int32_t families = 0;

  FamilyData view() const { return {values, counts, families}; }
  void add(const std::vector<std::int32_t>& c, const std::vector<float>& v) {
    counts.insert(counts.end(), c.begin(), c.end());
    values.insert(values.end(), v.begin(), v.end());
    ++families;
  }
  // The family `f` (0-based) alone.
  Families single(std::int32_t f) const {
    std::size_t start = 0;
    for (std::int32_t g = 0; g < f; ++g) {
      for (int v = 0; v < 6; ++v) start += static_cast<std::size_t>(counts[6 * g + v]);
    }
    std::vector<std::int32_t> c(counts.begin() + 6 * f, counts.begin() + 6 * f + 6);
    std::size_t n = 0;
    for (auto k : c) n += static_cast<std::size_t>(k);
    Families one;
    one.add(c, std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(start),
                                  values.begin() + static_cast<std::ptrdiff_t>(start + n)));
    return one;
  }
};

// Puts the families into the family data area famdat_.
inline void store_in_family_area(const Families& all) {
  famdat_.nfam = all.families;
  for (std::size_t k = 0; k < all.counts.size(); ++k) famdat_.nfv[k / 6][k % 6] = all.counts[k];
  for (std::size_t k = 0; k < all.values.size(); ++k) famdat_.x[k] = all.values[k];
}

// Lines of six counts followed by the family's values; '#' starts a comment.
inline Families read_families(const std::string& path) {
  Families all;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::int32_t> c(6);
    std::size_t n = 0;
    for (auto& k : c) {
      fields >> k;
      n += static_cast<std::size_t>(k);
    }
    std::vector<float> v(n);
    for (auto& x : v) fields >> x;
    all.add(c, v);
  }
  return all;
}

using Dense = std::vector<std::vector<double>>;

// ln det S and d' S^-1 d by S = L L'.
struct Gaussian {
  double logdet = 0.0;
  double q = 0.0;
};
inline Gaussian gaussian_terms(const Dense& s, const std::vector<double>& d) {
  const std::size_t n = d.size();
  Dense l(n, std::vector<double>(n, 0.0));
  Gaussian g;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = s[i][j];
      for (std::size_t k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = i == j ? std::sqrt(sum) : sum / l[j][j];
    }
    g.logdet += 2.0 * std::log(l[i][i]);
  }
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = d[i];
    for (std::size_t k = 0; k < i; ++k) sum -= l[i][k] * y[k];
    y[i] = sum / l[i][i];
    g.q += y[i] * y[i];
  }
  return g;
}

// Eigenvalues and eigenvectors (columns of `vectors`) by classical Jacobi:
// always annihilate the largest off-diagonal element.
struct Eigen {
  std::vector<double> values;
  Dense vectors;
};
inline Eigen eigen(Dense a) {
  const std::size_t n = a.size();
  Eigen e{std::vector<double>(n), Dense(n, std::vector<double>(n, 0.0))};
  double norm = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    e.vectors[i][i] = 1.0;
    for (std::size_t j = 0; j < n; ++j) norm += a[i][j] * a[i][j];
  }
  for (int iteration = 0; iteration < 10000; ++iteration) {
    std::size_t p = 0, q = 1;
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (std::abs(a[i][j]) > largest) {
          largest = std::abs(a[i][j]);
          p = i;
          q = j;
        }
      }
    }
    if (n < 2 || largest <= 1e-17 * std::sqrt(norm)) break;
    const double theta = 0.5 * std::atan2(2.0 * a[p][q], a[q][q] - a[p][p]);
    const double c = std::cos(theta), s = std::sin(theta);
    for (std::size_t k = 0; k < n; ++k) {
      const double akp = a[k][p], akq = a[k][q];
      a[k][p] = c * akp - s * akq;
      a[k][q] = s * akp + c * akq;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const double apk = a[p][k], aqk = a[q][k];
      a[p][k] = c * apk - s * aqk;
      a[q][k] = s * apk + c * aqk;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const double vkp = e.vectors[k][p], vkq = e.vectors[k][q];
      e.vectors[k][p] = c * vkp - s * vkq;
      e.vectors[k][q] = s * vkp + c * vkq;
    }
  }
  for (std::size_t i = 0; i < n; ++i) e.values[i] = a[i][i];
  return e;
}

}  // namespace loomkin::models::reference
