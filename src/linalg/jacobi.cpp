/*
 * Diagonalizes a symmetric matrix by sweeping over its off-diagonal elements and rotating away
 * those above a threshold that falls from pass to pass. The working diagonal lives in `e` and the
 * rotations change the upper triangle of `a`, while the strict lower triangle keeps the input,
 * from which the upper one is restored at the end. The columns of `v` start as the identity and
 * collect the rotations. Other C++ code can pass a const matrix through a copying wrapper; callers
 * with Fortran-style linkage get an entry that checks the leading dimension first.
 */
#include "linalg/jacobi.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "loomkin/models.h"

namespace loomkin::linalg {
namespace {

// One plane rotation that annihilates a(j, k) (j < k), applied to the upper
// triangle of `a` off the rotated rows and columns, to the diagonal held in
// `e` and to every row of `v`.
void rotate(Matrix a, int n, int j, int k, Matrix v, std::span<double> e) {
  const double a_jk = a(j, k);
  const double dj = e[j];
  const double dk = e[k];
  const double h = (dj - dk) / 2.0;
  const double r2 = h * h + a_jk * a_jk;
  const double r = std::sqrt(r2);
  const double t = dk > dj ? a_jk / r : -a_jk / r;
  const double q = a_jk * a_jk / r2;
  // q is the squared sine of the doubled angle, so s2 and c2 are the squared sine and cosine of
  // the smaller angle, found without trigonometric calls. For dj = dk = 2 and a_jk = 1: q = 1, g =
  // 2, s2 = c2 = 0.5, sc = -0.5, giving e[j] = 3, e[k] = 1 and a(j, k) = 0.
  const double g = 2.0 * std::sqrt(1.0 - q) + 2.0;
  const double s2 = q / g;
  const double c2 = (g - q) / g;
  const double c = std::sqrt(g - q) / std::sqrt(g);
  const double s = t / std::sqrt(g);
  const double sc = t * std::sqrt(g - q) / g;
  for (int l = 0; l < n; ++l) {
    // The three ranges of l choose whichever of (l, j) or (j, l), and (l, k) or (k, l), lies in
    // the upper triangle; touching the lower one would spoil the saved input.
    if (l < j) {
      const double alj = a(l, j);
      const double alk = a(l, k);
      a(l, j) = alj * c - alk * s;
      a(l, k) = alk * c + alj * s;
    } else if (l > j && l < k) {
      const double ajl = a(j, l);
      const double alk = a(l, k);
      a(j, l) = ajl * c - alk * s;
      a(l, k) = ajl * s + alk * c;
    } else if (l > k) {
      const double ajl = a(j, l);
      const double akl = a(k, l);
      a(j, l) = ajl * c - akl * s;
      a(k, l) = ajl * s + akl * c;
    }
    const double vlj = v(l, j);
    const double vlk = v(l, k);
    v(l, j) = vlj * c - vlk * s;
    v(l, k) = vlk * c + vlj * s;
  }
  e[j] = c2 * dj + s2 * dk - 2.0 * a_jk * sc;
  e[k] = c2 * dk + s2 * dj + 2.0 * a_jk * sc;
  a(j, k) = sc * (dj - dk) + (c2 - s2) * a_jk;
}

// Selection sort into decreasing magnitude; a later value replaces the
// candidate only when strictly larger, so ties keep their order.
void sort_by_magnitude(int n, Matrix v, std::span<double> e) {
  for (int i = 0; i + 1 < n; ++i) {
    int best = i;
    for (int m = i + 1; m < n; ++m) {
      if (std::abs(e[m]) > std::abs(e[best])) best = m;
    }
    if (best == i) continue;
    std::swap(e[i], e[best]);
    for (int l = 0; l < n; ++l) std::swap(v(l, i), v(l, best));
  }
}

}  // namespace

double jacobi(Matrix a, int n, EigenOrder order, Matrix v, std::span<double> e) {
  if (n < 2) {
    if (n == 1) {
      e[0] = a(0, 0);
      v(0, 0) = 1.0;
    }
    return 1.0;
  }
  double norm2 = 0.0;
  for (int i = 0; i < n; ++i) {
    e[i] = a(i, i);
    for (int k = 0; k <= i; ++k) {
      a(i, k) = a(k, i);
      norm2 += a(k, i) * a(k, i);
      v(k, i) = k == i ? 1.0 : 0.0;
      v(i, k) = v(k, i);
    }
  }
  const double norm = std::sqrt(2.0 * norm2);
  // The pass count is worked out in single precision on purpose: it fixes
  // how far the threshold falls, hence the rotations made.
  const int passes = static_cast<int>(8.0f / std::log10(static_cast<float>(n)) + 1.5f);
  // For n = 10 there are 9 passes and the threshold ends at norm / 1e9.
  double threshold = norm;
  double largest = norm;
  for (int pass = 0; pass < passes; ++pass) {
    threshold /= n;
    // `largest` comes from a sweep without rotations, so it is the exact off-diagonal maximum and
    // a pass with nothing above its threshold is skipped. A zero matrix skips them all.
    if (!(threshold < largest)) continue;
    bool rotated = true;
    while (rotated) {
      rotated = false;
      largest = 0.0;
      for (int j = 0; j + 1 < n; ++j) {
        for (int k = j + 1; k < n; ++k) {
          const double a_jk = a(j, k);
          largest = std::max(largest, std::abs(a_jk));
          if (std::abs(a_jk) > threshold) {
            rotate(a, n, j, k, v, e);
            rotated = true;
          }
        }
      }
    }
  }
  for (int col = 1; col < n; ++col) {
    for (int row = 0; row < col; ++row) a(row, col) = a(col, row);
  }
  if (order != EigenOrder::decreasing_magnitude) return 0.0;
  sort_by_magnitude(n, v, e);
  return e[n - 1] == 0.0 ? 0.0 : std::abs(e[0] / e[n - 1]);
}

Eigensystem eigensystem(std::span<const double> a, std::size_t m) {
  const int mi = static_cast<int>(m);
  // jacobi overwrites its matrix while it works, so it gets a copy.
  std::vector<double> work(a.begin(), a.end());
  Eigensystem s{std::vector<double>(m), std::vector<double>(m * m)};
  jacobi(Matrix{work.data(), mi}, mi, EigenOrder::as_found, Matrix{s.vectors.data(), mi}, s.values);
  return s;
}

}  // namespace loomkin::linalg

extern "C" void jacobi_(double* a,
                        const int32_t* n,
                        const int32_t* lda,
                        const int32_t* isort,
                        double* v,
                        double* e,
                        double* cond) {
  loomkin::host::exported([&] {
    using namespace loomkin::linalg;
    const int order = *n > 0 ? *n : 0;
    if (*lda < order) {
      loomkin::host::message("JACOBI: LEADING DIMENSION BELOW ORDER", *lda);
      loomkin::host::stop();
    }
    const bool sort = *isort == 1;
    const double c = jacobi(Matrix{a, *lda}, order,
                            sort ? EigenOrder::decreasing_magnitude : EigenOrder::as_found,
                            Matrix{v, *lda}, std::span(e, static_cast<std::size_t>(order)));
    // For order 2 and up without sorting, the caller's `cond` is left as it was.
    if (sort || order < 2) *cond = c;
  });
}
