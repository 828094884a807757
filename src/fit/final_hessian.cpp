/*
 * Evaluates a model's exact gradient and constraint Jacobian, reduces them to the free parameters
 * and differences them for second derivatives. second_derivatives moves one free parameter at a
 * time to two points, gets the first derivatives at both through first_derivatives, and turns the
 * weighted differences into one column of each matrix. The two estimates of each off-diagonal
 * element are averaged at the end, after the disagreement for FX has been saved.
 */
#include "fit/final_hessian.h"

#include <algorithm>
#include <cmath>

#include "host/work_tally.h"

namespace loomkin::fit {

FirstDerivatives first_derivatives(const GradientModel& model,
                                   const FreeParameters& free,
                                   std::span<const double> xall,
                                   std::size_t nc) {
  const std::size_t nall = xall.size();
  const std::size_t n = free.size();
  std::vector<double> gx(nall), cjac(nc * nall), row(nall);
  FirstDerivatives d;
  d.g.resize(n);
  d.cc.resize(nc);
  d.a.resize(nc * n);
  model(d.fx, xall, gx, d.cc, cjac);
  free.reduce(gx, d.g);
  for (std::size_t i = 0; i < nc; ++i) {
    // CJAC is column-major, so a constraint's row is read with stride nc: with nc = 2, element (1,
    // 3) is cjac[7].
    for (std::size_t j = 0; j < nall; ++j) row[j] = cjac[j * nc + i];
    free.reduce(row, std::span(d.a).subspan(i * n, n));
  }
  return d;
}

namespace {

// The derivatives with free parameter k moved by `step`.
FirstDerivatives moved(const GradientModel& model,
                       const FreeParameters& free,
                       std::span<const double> xall,
                       std::size_t k,
                       double step,
                       std::size_t nc) {
  std::vector<double> x(xall.begin(), xall.end());
  free.move(x, k, step);
  return first_derivatives(model, free, x, nc);
}

}  // namespace

SecondDerivatives second_derivatives(const GradientModel& model,
                                     const FreeParameters& free,
                                     std::span<const double> xall,
                                     const FirstDerivatives& at,
                                     std::span<const double> lower,
                                     std::span<const double> upper,
                                     std::span<const double> least) {
  const host::CountedHessian counted;
  const std::size_t n = free.size();
  const std::size_t nc = at.cc.size();
  SecondDerivatives s;
  s.f.assign(n * n, 0.0);
  s.c.assign(nc * n * n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = xall[free.xall_index(k)];
    // The floor keeps the step from vanishing near zero: with least empty, x = 2 gives h = 2e-5
    // and x = 0 gives 1e-6.
    const double h = kHessianStep * std::max(std::abs(x), 0.1 * (least.empty() ? 1.0 : least[k]));
    // Weights of the derivatives at x + t1 h and x + t2 h and at x itself.
    double t1 = 1.0, t2 = -1.0, w1 = 0.5, w2 = -0.5, w0 = 0.0;
    // Near a lower bound the points are x + h and x + 2h, and the derivatives at x enter with
    // weight -1.5. Like the central weights, these are exact for a quadratic.
    if (x - h < lower[k]) {
      t1 = 1.0, t2 = 2.0, w1 = 2.0, w2 = -0.5, w0 = -1.5;
    } else if (x + h > upper[k]) {
      t1 = -1.0, t2 = -2.0, w1 = -2.0, w2 = 0.5, w0 = 1.5;
    }
    const FirstDerivatives d1 = moved(model, free, xall, k, t1 * h, nc);
    const FirstDerivatives d2 = moved(model, free, xall, k, t2 * h, nc);
    auto column = [&](std::span<const double> v0, std::span<const double> v1,
                      std::span<const double> v2, std::span<double> out) {
      for (std::size_t j = 0; j < n; ++j) out[j] = (w0 * v0[j] + w1 * v1[j] + w2 * v2[j]) / h;
    };
    column(at.g, d1.g, d2.g, std::span(s.f).subspan(k * n, n));
    // Constraint i has its own n x n block: with n = 3, column 2 of block 1 starts at 15.
    for (std::size_t i = 0; i < nc; ++i)
      column(std::span(at.a).subspan(i * n, n), std::span(d1.a).subspan(i * n, n),
             std::span(d2.a).subspan(i * n, n), std::span(s.c).subspan((i * n + k) * n, n));
  }
  // Each difference gives one column; the mean of the two triangles.
  s.asymmetry.assign(n * n, 0.0);
  // Has to precede symmetrize, which makes each pair equal: 4.0 and 4.2 leave an asymmetry of 0.2
  // and a mean of 4.1.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i)
      s.asymmetry[j * n + i] = std::abs(s.f[j * n + i] - s.f[i * n + j]);
  auto symmetrize = [n](std::span<double> m) {
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < j; ++i)
        m[j * n + i] = m[i * n + j] = 0.5 * (m[j * n + i] + m[i * n + j]);
  };
  symmetrize(s.f);
  for (std::size_t i = 0; i < nc; ++i) symmetrize(std::span(s.c).subspan(i * n * n, n * n));
  return s;
}

}  // namespace loomkin::fit
