// The bounded quasi-Newton inner minimizer (gem): minimizes FXC from X with
// finite-difference gradients, a factored B-matrix and a line search that
// stops at the nearest bound.
#pragma once

#include <cstdint>

#include "optim/evaluation.h"
#include "optim/factored_update.h"
#include "optim/matrix_view.h"
#include "optim/termination.h"

namespace loomkin::optim {

struct GemOptions {
  std::int32_t ibnd = 0;   // > 0: the limits XL, XU are enforced
  std::int32_t ihx = 0;    // 1: intervals scale with the parameters
  std::int32_t maxit = 0;  // iteration limit
  double h = 0.0;          // differentiation interval
  double tol = 0.0;        // tolerance on PTG
  double trupb = 0.0;      // truncation upper bound (step floor TMIN)
};

// The vectors of the inner minimizer, N doubles each (columns of W).
struct GemVectors {
  VectorView g;        // gradient at X
  VectorView gold;     // gradient at the start of the iteration
  VectorView y;        // G - GOLD
  VectorView p;        // search direction
  VectorView scratch;  // forward solve, trial point, first update vector
  UpdateWork update;   // scratch and the further update vectors
  VectorView x, xl, xu;
};

struct GemState {
  double f = 0.0;  // FXC at X, in and out
  double t = 0.0;  // step length, in and out
  std::int32_t nit = 0;
  double ptg = 0.0;         // last stored directional derivative
  std::int32_t iclose = 0;  // index in X of a parameter at its limit
};

// gem: returns IDG 0 to 7 or 9; B is the factored matrix in COV.
Termination gem(const Evaluator& eval,
                const GemOptions& options,
                const GemVectors& v,
                MatrixView b,
                GemState& state);

}  // namespace loomkin::optim
