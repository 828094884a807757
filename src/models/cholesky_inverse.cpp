#include "models/cholesky_inverse.h"

#include <cmath>

namespace loomkin::models {

int cholesky_factor(Matrix a, int n, double& logdet) {
  logdet = 0.0;
  for (int c = 0; c < n; ++c) {
    for (int j = 0; j <= c; ++j) {
      double f = a(j, c);
      for (int k = 0; k < j; ++k) f -= a(k, c) * a(k, j);
      if (j < c) {
        a(j, c) = f * a(j, j);  // the diagonal already holds 1/U(j,j)
        continue;
      }
      if (f <= 0.0) {
        for (int col = 0; col < n; ++col) {
          for (int row = 0; row <= col; ++row) a(row, col) = 0.0;
        }
        logdet = 0.0;
        return kNotPositiveDefinite;
      }
      logdet += std::log(f);
      a(c, c) = 1.0 / std::sqrt(f);
    }
  }
  return 0;
}

int cholesky_invert(Matrix a, int n, double& logdet) {
  const int status = cholesky_factor(a, n, logdet);
  if (status != 0) return status;
  // U^-1 row by row from the top; rows below d still hold U.
  for (int d = 0; d + 1 < n; ++d) {
    for (int g = d + 1; g < n; ++g) {
      double sum = 0.0;
      for (int k = d; k < g; ++k) sum += a(d, k) * a(k, g);
      a(d, g) = -sum * a(g, g);
    }
  }
  // A^-1 = U^-1 U^-T. Row i is overwritten left to right: element (i, j)
  // is last needed by the element it becomes, and rows below i are intact.
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double sum = 0.0;
      for (int k = j; k < n; ++k) sum += a(i, k) * a(j, k);
      a(i, j) = sum;
      a(j, i) = sum;
    }
  }
  return 0;
}

}  // namespace loomkin::models
