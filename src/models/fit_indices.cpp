/*
 * Turns chi-square statistics into tail probabilities and fit indices. The distributions rest on
 * the central chi_square_survival: the boundary mixture sums it over degrees of freedom, and the
 * non-central cdf sums it under Poisson weights. rmsea inverts that cdf by bisection for its
 * interval, while cfi and tli are plain arithmetic on the statistics.
 */
#include "models/fit_indices.h"

#include <algorithm>
#include <cmath>

#include "models/chi_square.h"

namespace loomkin::models {
namespace {

double survival(double x, double df) {
  return df == 0 ? (x > 0 ? 0.0 : 1.0) : chi_square_survival(x, df);
}

// The lambda at which noncentral_chi_square_cdf(x, df, lambda) = p, for p
// below the central cdf at x (the cdf falls as lambda grows).
double lambda_at(double x, double df, double p) {
  // Doubling hi until the cdf is no longer above p brackets the root; lo = 0 lies on the other
  // side because p is below the central cdf.
  double lo = 0.0, hi = std::max(1.0, x);
  while (noncentral_chi_square_cdf(x, df, hi) > p) hi *= 2.0;
  for (int i = 0; i < 200 && hi - lo > 1e-10 * std::max(1.0, hi); ++i) {
    const double mid = 0.5 * (lo + hi);
    (noncentral_chi_square_cdf(x, df, mid) > p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

double chi_bar_square_survival(double x, int df, int k) {
  double p = 0.0;
  double binomial = 1.0;  // C(k, j)
  for (int j = 0; j <= k; ++j) {
    p += binomial * survival(x, df + j);
    // Steps from C(k, j) to C(k, j + 1): for k = 3 the factors run 1, 3, 3, 1.
    binomial = binomial * (k - j) / (j + 1);
  }
  return p / std::ldexp(1.0, k);
}

double noncentral_chi_square_cdf(double x, double df, double lambda) {
  if (x <= 0.0) return 0.0;
  if (lambda <= 0.0) return 1.0 - chi_square_survival(x, df);
  // Poisson(lambda / 2) weights of central chi-squares with df + 2j degrees
  // of freedom, summed where they matter.
  const double m = 0.5 * lambda;
  const double spread = 12.0 * std::sqrt(m) + 40.0;
  const int first = static_cast<int>(std::max(0.0, std::floor(m - spread)));
  const int last = static_cast<int>(std::ceil(m + spread));
  double cdf = 0.0;
  for (int j = first; j <= last; ++j) {
    // The weight is formed as a logarithm because m^j and j! overflow for large j; m is positive
    // here, since lambda <= 0 has already returned.
    const double log_weight = -m + j * std::log(m) - std::lgamma(j + 1.0);
    cdf += std::exp(log_weight) * (1.0 - chi_square_survival(x, df + 2.0 * j));
  }
  return std::clamp(cdf, 0.0, 1.0);
}

std::optional<Rmsea> rmsea(double t, int df, double n) {
  if (df < 1 || n < 2) return std::nullopt;
  const double scale = df * (n - 1.0);
  Rmsea r;
  r.value = std::sqrt(std::max(t - df, 0.0) / scale);
  const double central = noncentral_chi_square_cdf(t, df, 0.0);
  // The cdf only falls from its value at lambda = 0, so a percentile above that value has no
  // solution and the bound stays 0.
  const double lambda_lower = central > 0.95 ? lambda_at(t, df, 0.95) : 0.0;
  const double lambda_upper = central > 0.05 ? lambda_at(t, df, 0.05) : 0.0;
  r.lower = std::sqrt(lambda_lower / scale);
  r.upper = std::sqrt(lambda_upper / scale);
  return r;
}

double cfi(double t, int df, double t0, int df0) {
  const double misfit = std::max(t - df, 0.0);
  // Having t - df in the maximum keeps the index at 0 or above: t = 30, df = 20, t0 = 210, df0 =
  // 10 give 1 - 10 / 200 = 0.95.
  const double denominator = std::max({t0 - df0, t - df, 0.0});
  return denominator == 0.0 ? 1.0 : 1.0 - misfit / denominator;
}

std::optional<double> tli(double t, int df, double t0, int df0) {
  if (df < 1 || df0 < 1 || t0 / df0 == 1.0) return std::nullopt;
  return (t0 / df0 - t / df) / (t0 / df0 - 1.0);
}

}  // namespace loomkin::models
