#include "optim/factored_update.h"

#include <algorithm>
#include <cmath>

namespace loomkin::optim {
namespace {

// The coefficients of the update: theta chooses the member of the family,
// kappa and lambda combine the two update vectors.
struct Conditioning {
  double theta = 0.0;
  double kappa = 0.0;
  double lambda = 0.0;
};

// c1 = s'y, c2 = y'B^-1 y, c3 = s'Bs. False on excessive cancellation.
bool optimal_conditioning(double c1, double c2, double c3, Conditioning& k) {
  const double m = std::min({c1, c3, c2});
  // rho is computed whenever m > 0 (Y'P > 0 guarantees it): a fixed floor
  // would send small steps to the theta = -1 branch, which breaks the secant
  // condition.
  const double rho = m > 0.0 ? 2.0 * c3 * (c2 / c1) / (c3 + c2) : m;
  if (rho >= 1.0) {
    const double q = c2 / c1;
    const double e = c1 / c3 - 1.0;
    const double a = c2 / c3 + (c1 / c3 - 2.0 * q);
    const double disc = e * e - (1.0 - c1 / c2) * a;
    if (disc > 1e-8) {
      const double r = std::sqrt(disc);
      const double theta1 = (r - e) / a;
      const double theta2 = (-e - r) / a;
      const double theta = std::abs(theta1) < std::abs(theta2) ? theta1 : theta2;
      if (std::abs(theta) > 1e-5) {
        const double w = (theta + 1.0) * (theta + 1.0) + c3 / c1 - (c3 / c1) * theta * theta * q -
                         1.0 + theta * theta * q;
        const double mu = w > 0.0 ? 1.0 / (std::sqrt(w) * c1) : 0.0;
        const double nu = 1.0 / (theta * theta * c2 + 2.0 * theta * c1 + c3);
        k.theta = theta;
        k.lambda = -((c2 * theta + c1) * theta * mu + 1.0) * nu;
        k.kappa = (theta * mu * (c1 * theta + c3) - theta) * nu + mu;
        return true;
      }
    }
    k.theta = 0.0;
    k.kappa = 1.0 / (std::sqrt(c1) * std::sqrt(c3));
    k.lambda = -1.0 / c3;
    return true;
  }
  k.theta = -1.0;
  const double den = c2 - 2.0 * c1 + c3;
  if (c3 == c1 || c1 == c2 || den == 0.0) return false;
  const double kappa0 = 1.0 / (std::sqrt(std::abs(c3 - c1)) * std::sqrt(std::abs(c1 - c2)));
  k.lambda = -((c2 - c1) * kappa0 + 1.0) / den;
  k.kappa = kappa0 + ((c1 - c3) * kappa0 + 1.0) / den;
  return true;
}

// The recurrence of one column of a sweep: the new pivot and the
// coefficients of the column's correction.
struct SweepStep {
  double gamma = 0.0;
  double p1 = 0.0;
  double p2 = 0.0;
};

SweepStep sweep_step(double w1j, double w2j, double dj, double ej, double& alpha, double& beta) {
  const double t1 = alpha * w2j - beta * w1j;
  const double t2 = 1.0 + w1j * t1 / dj;
  SweepStep s;
  s.gamma = t2 * t2 + t1 * t1 * ej / dj;
  double delta = std::sqrt(s.gamma);
  if (t2 > 0.0) delta = -delta;
  const double u = t2 * w1j + ej * t1;
  s.p1 = alpha * u / (dj * s.gamma);
  s.p2 = (t1 - beta * u) / (dj * s.gamma);
  const double alpha_new = -alpha / delta;
  beta = -(t1 * t1 / (dj * (t2 - delta)) + beta) / delta;
  alpha = alpha_new;
  return s;
}

double last_pivot(double w1n, double w2n, double dn, double alpha, double beta) {
  const double t1 = alpha * w2n - beta * w1n;
  const double t2 = 1.0 + w1n * t1 / dn;
  return dn * t2 * t2;
}

}  // namespace

UpdateResult update(
    MatrixView b, int n, VectorView gold, VectorView y, double t, const UpdateWork& work) {
  if (n == 1) {
    b(1, 1) = -b(1, 1) * y(1) / (gold(1) * t);  // the secant value y/s
    return UpdateResult::updated;
  }
  const VectorView& a = work[0];
  const VectorView& bv = work[1];
  const VectorView& d = work[2];
  const VectorView& w1 = work[3];
  const VectorView& w2 = work[4];
  const VectorView& e = work[5];
  const VectorView& r1 = work[6];
  const VectorView& r2 = work[7];

  // a = L^-1 (-GOLD), b = L^-1 Y; L is copied into the upper triangle.
  for (int i = 1; i <= n; ++i) {
    d(i) = b(i, i);
    double ai = -gold(i);
    double bi = y(i);
    for (int j = 1; j < i; ++j) {
      ai -= b(i, j) * a(j);
      bi -= b(i, j) * bv(j);
      b(j, i) = b(i, j);
    }
    a(i) = ai;
    bv(i) = bi;
  }
  double c1 = 0.0, c2 = 0.0, c3 = 0.0;
  for (int i = 1; i <= n; ++i) {
    c1 += t * a(i) * bv(i) / d(i);
    c2 += bv(i) * bv(i) / d(i);
    c3 += t * t * a(i) * a(i) / d(i);
  }
  Conditioning k;
  if (!optimal_conditioning(c1, c2, c3, k)) return UpdateResult::failed;

  for (int i = 1; i <= n; ++i) {
    w1(i) = t * a(i) + k.theta * bv(i);
    w2(i) = k.lambda * t * a(i) + k.kappa * bv(i);
  }
  e(n) = 0.0;
  for (int j = n - 1; j >= 1; --j) e(j) = e(j + 1) + w1(j + 1) * w1(j + 1) / d(j + 1);

  // First sweep, on the residuals of the two forward solves.
  double alpha = 1.0, beta = 0.0;
  bool abandoned = false;
  for (int i = 1; i <= n; ++i) {
    r1(i) = -gold(i);
    r2(i) = y(i);
  }
  for (int j = 1; j < n; ++j) {
    for (int kk = j + 1; kk <= n; ++kk) {
      r1(kk) -= a(j) * b(kk, j);
      r2(kk) -= bv(j) * b(kk, j);
    }
    const SweepStep s = sweep_step(w1(j), w2(j), d(j), e(j), alpha, beta);
    if (s.gamma > 10.0) {
      abandoned = true;  // alpha and beta restart in the second sweep
      break;
    }
    b(j, j) = d(j) * s.gamma;
    const double c_gold = (s.p2 + k.lambda * s.p1) * t;
    const double c_y = k.kappa * s.p1 + k.theta * s.p2;
    for (int kk = j + 1; kk <= n; ++kk) b(kk, j) += c_gold * r1(kk) + c_y * r2(kk);
  }
  if (abandoned) {
    // Second sweep from the old factors: L from its copy, d from its saved
    // copy, the untransformed vectors theta Y - T GOLD and kappa Y - lambda T
    // GOLD, whose transforms are the pivots w1 and w2.
    for (int j = 1; j < n; ++j)
      for (int kk = j + 1; kk <= n; ++kk) b(kk, j) = b(j, kk);
    for (int i = 1; i <= n; ++i) {
      r1(i) = k.theta * y(i) - t * gold(i);
      r2(i) = k.kappa * y(i) - k.lambda * t * gold(i);
    }
    alpha = 1.0;
    beta = 0.0;
    for (int j = 1; j < n; ++j) {
      const SweepStep s = sweep_step(w1(j), w2(j), d(j), e(j), alpha, beta);
      b(j, j) = d(j) * s.gamma;
      for (int kk = j + 1; kk <= n; ++kk) {
        const double l = b(kk, j);
        const double r1_next = r1(kk) - w1(j) * l;
        const double r2_next = r2(kk) - w2(j) * l;
        b(kk, j) = l / s.gamma + s.p2 * r1(kk) + s.p1 * r2(kk);
        r1(kk) = r1_next;
        r2(kk) = r2_next;
      }
    }
  }
  b(n, n) = last_pivot(w1(n), w2(n), d(n), alpha, beta);
  return abandoned ? UpdateResult::updated_second_sweep : UpdateResult::updated;
}

}  // namespace loomkin::optim
