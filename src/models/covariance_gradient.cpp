#include "models/covariance_gradient.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "models/pd_inverse.h"

namespace loomkin::models {
namespace {

constexpr int kPC = 4;  // 0-based variable numbers of the children's variables
constexpr int kIC = 5;

// c = a * b for n x n matrices, `a` symmetric with only its upper triangle
// read.
void symmetric_times(ConstMatrix a, ConstMatrix b, int n, Matrix c) {
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> full;
  const Matrix f{full.data(), n};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) f(i, j) = f(j, i) = a(i, j);
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) c(i, j) = 0.0;
    for (int k = 0; k < n; ++k) {
      const double bkj = b(k, j);
      for (int i = 0; i < n; ++i) c(i, j) += f(i, k) * bkj;
    }
  }
}

// The fallback's function of one eigenvalue, g(e) = 1 / max(|e|, floor), and
// its derivative (0 below the floor, where g is constant).
struct EigenFunction {
  double g;
  double slope;
};
EigenFunction inverse_of_floored(double e) {
  const double floored = floored_eigenvalue(e);
  const double slope = floored == kEigenvalueFloor ? 0.0 : (e < 0.0 ? 1.0 : -1.0) / (e * e);
  return {1.0 / floored, slope};
}

// The eigen-decomposition's threshold leaves off-diagonal elements of about
// 1e-8 of the matrix norm, which the eigenvalues (and the likelihood) hardly
// feel but the derivative, through the eigenvectors, does: cyclic Jacobi
// sweeps on V' S V, already nearly diagonal, take V to working precision.
// On exit e holds the diagonal of V' S V.
void refine_eigenvectors(ConstMatrix sigma, int n, Matrix v, std::span<double> e, Matrix b) {
  symmetric_times(sigma, ConstMatrix(v), n, b);  // S V, then V' S V in place by columns
  std::array<double, kMaxFamilyValues> column;
  for (int l = 0; l < n; ++l) {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += v(i, k) * b(i, l);
      column[k] = s;
    }
    for (int k = 0; k < n; ++k) b(k, l) = column[k];
  }
  for (int l = 0; l < n; ++l) {
    for (int k = 0; k < l; ++k) b(k, l) = b(l, k) = 0.5 * (b(k, l) + b(l, k));
  }
  constexpr int kSweeps = 8;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    bool rotated = false;
    for (int q = 1; q < n; ++q) {
      for (int p = 0; p < q; ++p) {
        const double off = b(p, q);
        if (std::abs(off) <= 1e-17 * (std::abs(b(p, p)) + std::abs(b(q, q)))) continue;
        rotated = true;
        const double theta = (b(q, q) - b(p, p)) / (2.0 * off);
        const double t =
            (theta < 0.0 ? -1.0 : 1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int i = 0; i < n; ++i) {  // B J
          const double bp = b(i, p), bq = b(i, q);
          b(i, p) = c * bp - s * bq;
          b(i, q) = s * bp + c * bq;
        }
        for (int i = 0; i < n; ++i) {  // J' B
          const double bp = b(p, i), bq = b(q, i);
          b(p, i) = c * bp - s * bq;
          b(q, i) = s * bp + c * bq;
        }
        for (int i = 0; i < n; ++i) {  // V J
          const double vp = v(i, p), vq = v(i, q);
          v(i, p) = c * vp - s * vq;
          v(i, q) = s * vp + c * vq;
        }
      }
    }
    if (!rotated) break;
  }
  for (int k = 0; k < n; ++k) e[k] = b(k, k);
}

}  // namespace

void positive_definite_gradient(
    ConstMatrix x, int n, double nf, ConstMatrix moment, Matrix p, Matrix work, Matrix gs) {
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) {
      double s = 0.0;
      for (int k = j; k < n; ++k) s += x(i, k) * x(j, k);
      p(i, j) = s;
      p(j, i) = s;
    }
  }
  // d/dS of 0.5 * (nf ln det S + tr(P M)) = 0.5 * (nf P - P M P).
  symmetric_times(moment, ConstMatrix(p), n, work);  // M P
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) {
      double pmp = 0.0;
      for (int k = 0; k < n; ++k) pmp += p(k, i) * work(k, j);  // P symmetric
      gs(i, j) = 0.5 * (nf * p(i, j) - pmp);
      gs(j, i) = gs(i, j);
    }
  }
}

void fallback_gradient(ConstMatrix sigma,
                       Matrix v,
                       std::span<double> e,
                       int n,
                       double nf,
                       ConstMatrix moment,
                       Matrix p,
                       Matrix work,
                       Matrix gs) {
  refine_eigenvectors(sigma, n, v, e, work);
  std::array<EigenFunction, kMaxFamilyValues> f;
  for (int k = 0; k < n; ++k) f[k] = inverse_of_floored(e[k]);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += v(i, k) * v(j, k) * f[k].g;
      p(i, j) = s;
      p(j, i) = s;
    }
  }
  // B = V' M V, in gs for the moment.
  symmetric_times(moment, v, n, work);  // M V
  for (int l = 0; l < n; ++l) {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += v(i, k) * work(i, l);
      gs(k, l) = s;
    }
  }
  // C = Gamma o B + nf diag(d ln max(|e|, floor) / de), with Gamma the
  // divided differences of g (its derivative where two eigenvalues agree to
  // the point where the difference would be mostly rounding).
  for (int l = 0; l < n; ++l) {
    for (int k = 0; k < n; ++k) {
      const double gap = e[k] - e[l];
      const double scale = std::max(std::abs(e[k]), std::abs(e[l]));
      const double gamma =
          std::abs(gap) <= 1e-9 * scale ? 0.5 * (f[k].slope + f[l].slope) : (f[k].g - f[l].g) / gap;
      work(k, l) = gamma * gs(k, l);
    }
    // d ln max(|e|, floor) / de = 1/e above the floor.
    if (f[l].slope != 0.0) work(l, l) += nf / e[l];
  }
  // dF/dS = 0.5 * V C V'.
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += work(k, l) * v(j, l);
      gs(k, j) = s;  // (C V')(k, j); column j is no longer needed as B
    }
  }
  // gs now holds C V'; multiply by V from the left into `work`, then back.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += v(i, k) * gs(k, j);
      work(i, j) = 0.5 * s;
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) gs(i, j) = work(i, j);
  }
}

void add_table_sensitivity(const std::int32_t* counts,
                           int n,
                           ConstMatrix gs,
                           CovarianceTable& sensitivity) {
  const std::array<int, kMaxFamilyValues> variable = entry_variables(counts);
  for (int b = 0; b < n; ++b) {
    const int j = variable[b];
    for (int a = 0; a < b; ++a) sensitivity.pair[j][variable[a]] += 2.0 * gs(a, b);
    sensitivity.variance[j] += gs(b, b);
  }
  // The k-th PC and IC values are one child's: their covariance is the
  // same-child one, not the PC-IC pair's.
  const int first_pc = n - counts[kPC] - counts[kIC];
  for (int k = 0; k < std::min(counts[kPC], counts[kIC]); ++k) {
    const double g = 2.0 * gs(first_pc + k, first_pc + counts[kPC] + k);
    sensitivity.pair[kIC][kPC] -= g;
    sensitivity.same_child += g;
  }
}

void add_model_gradient(const NormalModel& model,
                        const CovarianceTable& sensitivity,
                        NormalModelGradient& gradient) {
  std::array<double, kFamilyVariables> sd;
  for (int v = 0; v < kFamilyVariables; ++v) {
    sd[v] = std::sqrt(model.variances[v]);
    gradient.variances[v] += sensitivity.variance[v];
  }
  // covariance = r * sd_i * sd_j: d/dr = sd_i sd_j, d/dV_i = r sd_j / (2 sd_i).
  const auto chain = [&](double a, int i, int j, double r, double& dr) {
    dr += a * sd[i] * sd[j];
    gradient.variances[i] += a * r * sd[j] / (2.0 * sd[i]);
    gradient.variances[j] += a * r * sd[i] / (2.0 * sd[j]);
  };
  for (int j = 0; j < kFamilyVariables; ++j) {
    for (int i = 0; i <= j; ++i) {
      const double a = sensitivity.pair[j][i];
      if (a == 0.0) continue;
      chain(a, i, j, model.correlations[6 * j + i], gradient.correlations[6 * j + i]);
    }
  }
  if (sensitivity.same_child != 0.0) {
    chain(sensitivity.same_child, kPC, kIC, model.correlations[6 * kPC + kIC],
          gradient.correlations[6 * kPC + kIC]);
  }
}

}  // namespace loomkin::models
