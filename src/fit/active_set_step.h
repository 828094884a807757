// The step of a quadratic model of FX from the end point of a fit under
// linearized constraints, found by a primal active-set method: minimize
// g'd + d'Hd/2 subject to a_i'd >= -s_i (inequalities, slack s_i >= 0, so
// that d = 0 is feasible) and a_i'd = 0 (equalities). What the quadratic
// model predicts at its minimum is the decrease still to be had.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace loomkin::fit {

struct LinearConstraint {
  std::vector<double> a;  // n values
  double slack = 0.0;     // s_i >= 0 at d = 0
  bool equality = false;
};

// Column-major n x n symmetric matrix `m` restricted to the columns of `z`
// (n x m, column-major): z' m z, m x m.
std::vector<double> restricted(std::span<const double> m, std::span<const double> z, std::size_t n);

// Solves the m x m system `h` y = -r. Returns whether `h` is positive
// definite (Cholesky with every pivot above 1e-12 of the largest diagonal
// element); when it is not, y is the step with the absolute values of the
// eigenvalues, floored at 1e-8 of the largest.
bool newton_solve(std::span<const double> h, std::span<const double> r, std::span<double> y);

struct ActiveSetStep {
  std::vector<double> d;
  std::vector<std::size_t> active;  // working set at the end (independent constraints)
  std::vector<double> multipliers;  // per constraint (0 off the working set)
  bool positive_definite = true;    // H on the free directions of the final working set
  double predicted_decrease = 0.0;  // -(g'd + d'Hd/2)
};

// `active` starts the working set; `tolerance` is the size below which a
// negative multiplier counts as zero.
ActiveSetStep active_set_step(std::span<const double> g,
                              std::span<const double> h,
                              std::span<const LinearConstraint> constraints,
                              std::vector<std::size_t> active,
                              double tolerance);

}  // namespace loomkin::fit
