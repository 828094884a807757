#include "linalg/cholesky.h"

#include <algorithm>
#include <cmath>

namespace loomkin::linalg {

std::int32_t chlsky(Matrix a, int n, double& logdet) {
  logdet = 0.0;
  for (int c = 0; c < n; ++c) {
    for (int j = 0; j <= c; ++j) {
      double f = a(j, c);
      for (int k = 0; k < j; ++k) f -= a(k, c) * a(k, j);
      if (j < c) {
        a(j, c) = f * a(j, j);  // U(j,c) = f / U(j,j)
        continue;
      }
      if (!(f > 0.0)) {
        for (int cc = 0; cc < n; ++cc)
          for (int r = 0; r <= cc; ++r) a(r, cc) = 0.0;
        logdet = 0.0;
        return -1;
      }
      logdet += std::log(f);
      a(c, c) = 1.0 / std::sqrt(f);
    }
  }
  return 0;
}

std::int32_t invert(Matrix a, int n, double& logdet) {
  const std::int32_t ierr = chlsky(a, n, logdet);
  if (ierr != 0) return ierr;
  // U^-1 in place, row by row from the top; the diagonal already holds it.
  for (int d = 0; d + 1 < n; ++d) {
    for (int g = d + 1; g < n; ++g) {
      double sum = 0.0;
      for (int k = d; k < g; ++k) sum += a(d, k) * a(k, g);
      a(d, g) = -sum * a(g, g);
    }
  }
  // A^-1 = U^-1 U^-T: element (i,j), j >= i, needs row i from column j on
  // and row j; rows are finished top down, left to right, so each element of
  // U^-1 is read for the last time before it is replaced.
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double sum = 0.0;
      for (int k = std::max(i, j); k < n; ++k) sum += a(i, k) * a(j, k);
      a(i, j) = sum;
      a(j, i) = sum;
    }
  }
  return 0;
}

}  // namespace loomkin::linalg
