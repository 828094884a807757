// The upper tail of the chi-square distribution, for likelihood-ratio tests
// between analyses.
#pragma once

namespace loomkin::models {

// Q(a, x) = Gamma(a, x) / Gamma(a): the regularized upper incomplete gamma
// function for a > 0 and x >= 0 (1 at x = 0). NaN for arguments outside that
// domain.
double regularized_upper_gamma(double a, double x);

// P(X > x) for X chi-square with `df` degrees of freedom (df > 0); 1 for
// x <= 0. NaN for df <= 0 or a NaN statistic.
double chi_square_survival(double x, double df);

}  // namespace loomkin::models
