// Independent computation of the optima of the test problems: Newton's
// method on the Karush-Kuhn-Tucker conditions of equality-constrained
// problems from a grid of starting points, with central-difference
// derivatives. Written without any part of the optimizer under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace loomkin::optim::test {

using Vector = std::vector<double>;
using Function = std::function<double(const Vector&)>;

inline Vector gradient(const Function& f, Vector x) {
  Vector g(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double xi = x[i], h = 1e-6 * std::max(1.0, std::abs(xi));
    x[i] = xi + h;
    const double up = f(x);
    x[i] = xi - h;
    const double down = f(x);
    x[i] = xi;
    g[i] = (up - down) / (2.0 * h);
  }
  return g;
}

// Solves A d = b (A row-major n x n) by elimination with partial pivoting.
inline std::optional<Vector> solve(std::vector<Vector> a, Vector b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    if (!(std::abs(a[p][c]) > 1e-300)) return std::nullopt;
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= m * a[c][k];
      b[r] -= m * b[c];
    }
  }
  Vector x(n);
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return x;
}

struct KktPoint {
  Vector x;
  double f;
};

// Stationary points of f on {c_j(x) = 0}.
class KktSearch {
 public:
  KktSearch(Function f, std::vector<Function> c) : f_(std::move(f)), c_(std::move(c)) {}

  // The residual of the conditions at z = (x, lambda).
  Vector residual(const Vector& z) const {
    const std::size_t n = z.size() - c_.size();
    const Vector x(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(n));
    Vector r = gradient(f_, x);
    for (std::size_t j = 0; j < c_.size(); ++j) {
      const Vector gc = gradient(c_[j], x);
      for (std::size_t i = 0; i < n; ++i) r[i] -= z[n + j] * gc[i];
      r.push_back(c_[j](x));
    }
    return r;
  }

  std::optional<KktPoint> newton(Vector x) const {
    const std::size_t n = x.size();
    Vector z = x;
    z.resize(n + c_.size(), 0.0);
    for (int it = 0; it < 100; ++it) {
      const Vector r = residual(z);
      double size = 0.0;
      for (double v : r) size = std::max(size, std::abs(v));
      if (!std::isfinite(size) || size > 1e8) return std::nullopt;
      if (size < 1e-9) {
        z.resize(n);
        return KktPoint{z, f_(z)};
      }
      std::vector<Vector> jac(z.size(), Vector(z.size()));
      for (std::size_t k = 0; k < z.size(); ++k) {
        Vector up = z, down = z;
        const double h = 1e-5 * std::max(1.0, std::abs(z[k]));
        up[k] += h;
        down[k] -= h;
        const Vector ru = residual(up), rd = residual(down);
        for (std::size_t i = 0; i < z.size(); ++i) jac[i][k] = (ru[i] - rd[i]) / (2.0 * h);
      }
      Vector minus_r = r;
      for (double& v : minus_r) v = -v;
      const auto d = solve(jac, minus_r);
      if (!d) return std::nullopt;
      for (std::size_t k = 0; k < z.size(); ++k) z[k] += (*d)[k];
    }
    return std::nullopt;
  }

  // The lowest stationary point found from a grid of `per_axis` starting
  // values per coordinate over [lo, hi].
  std::optional<KktPoint> lowest(std::size_t dimension, double lo, double hi, int per_axis) const {
    std::optional<KktPoint> best;
    std::vector<int> index(dimension, 0);
    for (;;) {
      Vector x(dimension);
      for (std::size_t i = 0; i < dimension; ++i)
        x[i] = lo + (hi - lo) * (index[i] + 0.5) / per_axis;
      if (auto p = newton(x); p && (!best || p->f < best->f)) best = p;
      std::size_t k = 0;
      while (k < dimension && ++index[k] == per_axis) index[k++] = 0;
      if (k == dimension) break;
    }
    return best;
  }

 private:
  Function f_;
  std::vector<Function> c_;
};

}  // namespace loomkin::optim::test
