#include "models/cholesky_inverse.h"

#include <cmath>

namespace loomkin::models {

int factor_columns(Matrix a, int n, int first, double& logdet, std::span<double> running) {
  for (int c = first; c < n; ++c) {
    for (int j = 0; j <= c; ++j) {
      double f = a(j, c);
      for (int k = 0; k < j; ++k) f -= a(k, c) * a(k, j);
      if (j < c) {
        a(j, c) = f * a(j, j);  // the diagonal already holds 1/U(j,j)
        continue;
      }
      if (f <= 0.0) return kNotPositiveDefinite;
      logdet += std::log(f);
      a(c, c) = 1.0 / std::sqrt(f);
    }
    if (!running.empty()) running[c] = logdet;
  }
  return 0;
}

int cholesky_factor(Matrix a, int n, double& logdet) {
  logdet = 0.0;
  if (factor_columns(a, n, 0, logdet, {}) == 0) return 0;
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row <= col; ++row) a(row, col) = 0.0;
  }
  logdet = 0.0;
  return kNotPositiveDefinite;
}

void invert_factor_columns(Matrix a, int n, int first) {
  // X(d,g) needs X(d,k) for d <= k < g and U(k,g) for k >= d: going down
  // column g, the entries of U still needed are those below the one written.
  for (int g = first; g < n; ++g) {
    for (int d = 0; d < g; ++d) {
      double sum = 0.0;
      for (int k = d; k < g; ++k) sum += a(d, k) * a(k, g);
      a(d, g) = -sum * a(g, g);
    }
  }
}

int cholesky_invert(Matrix a, int n, double& logdet) {
  const int status = cholesky_factor(a, n, logdet);
  if (status != 0) return status;
  invert_factor_columns(a, n, 0);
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
