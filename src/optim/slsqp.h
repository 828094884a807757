// Sequential quadratic programming with exact derivatives: NLopt's SLSQP
// behind the optimizer's own small interface. The caller's problem gives the
// value and gradient of the objective and the values and Jacobian of its
// constraints at a point; the minimizer keeps within the bounds and returns
// the best point it evaluated.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace loomkin::optim {

// How a constraint value c enters the problem.
enum class ConstraintKind : std::uint8_t {
  ignored,     // not a constraint
  inequality,  // satisfied when c >= 0
  equality,    // satisfied when c = 0
};

class SlsqpProblem {
 public:
  virtual ~SlsqpProblem() = default;
  // On entry x (n values). On exit: the return value f(x); grad (n) df/dx_j;
  // c (m) the constraint values; jac (m x n, column-major, leading dimension
  // m) dc_i/dx_j. grad and jac are empty when only the values are wanted. A
  // non-finite f marks a point without a value: the minimizer steps back
  // from it and never returns it; grad, c and jac are not read then. The
  // start is evaluated first, with its derivatives; a start without a value
  // ends the minimization there.
  virtual double evaluate(std::span<const double> x,
                          std::span<double> grad,
                          std::span<double> c,
                          std::span<double> jac) = 0;
};

struct SlsqpSettings {
  double f_tolerance = 1e-8;           // stop when an iteration lowers f by less
  double x_tolerance = 0.0;            // stop when no x_j moves by more than this relative amount
  double constraint_tolerance = 1e-8;  // violation a point may have and still count as feasible
  std::int32_t max_evaluations = 0;    // 0: no limit
};

enum class SlsqpStatus : std::uint8_t {
  converged,         // f (or x) changed by less than its tolerance over an iteration
  roundoff_limited,  // no further progress possible in floating point
  evaluation_limit,  // max_evaluations reached
  failed,            // the method broke down (or was refused its arguments)
  no_value_at_start, // the start has no value: nothing was minimized
};

struct SlsqpResult {
  std::vector<double> x;  // the best point evaluated (the start when none was better)
  double f = 0.0;         // f there
  SlsqpStatus status = SlsqpStatus::failed;
  std::string_view message;       // what NLopt's return code means
  std::int32_t evaluations = 0;   // calls of SlsqpProblem::evaluate
  std::int32_t improvements = 0;  // evaluations after the first that lowered the best feasible f
};

// Minimizes from x0 within [lower, upper] (each of x0's size; x0 is moved
// inside first) under the constraints whose kinds are given (one per
// constraint value of the problem). An exception thrown by the problem stops
// the minimizer and is rethrown from here.
SlsqpResult slsqp(SlsqpProblem& problem,
                  std::span<const double> x0,
                  std::span<const double> lower,
                  std::span<const double> upper,
                  std::span<const ConstraintKind> kinds,
                  const SlsqpSettings& settings);

}  // namespace loomkin::optim
