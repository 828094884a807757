// The distributions and indices of a model's fit against the saturated
// model: the chi-bar-square mixture of a test at a boundary, the
// non-central chi-square of RMSEA's interval, and the indices themselves
// (the formulas are in docs/guide.md).
#pragma once

#include <optional>

namespace loomkin::models {

// P(X > x) for X the mixture sum over j = 0..k of C(k, j) 2^-k
// chi-square(df + j), chi-square(0) being the point mass at 0: the
// likelihood-ratio statistic when k of the restricted model's parameters
// lie on a bound (each is on it in half the samples) and df others are
// restricted in the interior.
double chi_bar_square_survival(double x, int df, int k);

// P(X <= x) for X non-central chi-square with df degrees of freedom and
// non-centrality lambda >= 0.
double noncentral_chi_square_cdf(double x, double df, double lambda);

struct Rmsea {
  double value = 0.0;
  double lower = 0.0;  // of the 90% interval
  double upper = 0.0;
};

// RMSEA = sqrt(max(T - df, 0) / (df (N - 1))), and its 90% interval from the
// non-centralities lambda at which T is the 95th and the 5th percentile of
// the non-central chi-square(df, lambda) (0 where T lies below it at
// lambda = 0). None for df < 1 or N < 2.
std::optional<Rmsea> rmsea(double chi_square, int df, double n);

// CFI = 1 - max(T - df, 0) / max(T0 - df0, T - df, 0) (1 when both are 0),
// and TLI = (T0/df0 - T/df) / (T0/df0 - 1), T0 and df0 those of the
// baseline against the same saturated model.
double cfi(double chi_square, int df, double baseline_chi_square, int baseline_df);
std::optional<double> tli(double chi_square, int df, double baseline_chi_square, int baseline_df);

}  // namespace loomkin::models
