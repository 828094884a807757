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
