// Per-family goodness-of-fit chi-squares of the family likelihood.
#pragma once

#include <cstdint>
#include <span>

#include "models/matrix_view.h"

namespace loomkin::models {

// The goodness-of-fit report: whether it is written, and on which unit.
struct GoodnessOfFit {
  bool on = false;
  std::int32_t unit = 0;
};

// Sum of all n x n elements of the symmetric matrix whose upper triangle is
// in `s`: the variance of the sum of a family's deviations.
double element_sum(ConstMatrix s, int n);

// Writes the line of family `family` (1-based; the first one starts a new
// page with the table heading): the quadratic form `q` with its n degrees of
// freedom and the level chi-square (sum of d)^2 / `sum`. Stops on sum = 0.
void write_fit_line(std::int32_t unit,
                    std::int32_t family,
                    std::int32_t n,
                    double q,
                    std::span<const double> d,
                    double sum);

}  // namespace loomkin::models
