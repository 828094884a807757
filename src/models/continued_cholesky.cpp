#include "models/continued_cholesky.h"

#include <cmath>

namespace loomkin::models {

bool factor_columns(Matrix a, int n, int first, double& logdet, std::span<double> running) {
  for (int c = first; c < n; ++c) {
    for (int j = 0; j <= c; ++j) {
      double f = a(j, c);
      for (int k = 0; k < j; ++k) f -= a(k, c) * a(k, j);
      if (j < c) {
        a(j, c) = f * a(j, j);  // the diagonal already holds 1/U(j,j)
        continue;
      }
      if (!(f > 0.0)) return false;
      logdet += std::log(f);
      a(c, c) = 1.0 / std::sqrt(f);
    }
    if (!running.empty()) running[c] = logdet;
  }
  return true;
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

}  // namespace loomkin::models
