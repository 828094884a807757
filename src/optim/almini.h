// The augmented-Lagrangian minimizer (almini): minimizes a model function of
// NALL parameters, some iterated, some fixed, some equal to others, within
// bounds on the iterated ones and under NC non-linear constraints, in outer
// cycles of the inner minimizer gem; optionally the covariance matrix and
// the standard errors of the iterated parameters.
#pragma once

#include <cstdint>
#include <span>

#include "optim/evaluation.h"
#include "optim/model_function.h"

namespace loomkin::optim {

enum class CovarianceStep { finite_difference, quasi_newton };

struct AlminiOptions {
  std::int32_t ibnd = 0;   // 0 no bounds, > 0 bounds enforced, < 0 starting values checked only
  std::int32_t ihess = 0;  // in/out: 0 identity, 1 finite-difference Hessian, 2 supplied in COV
  std::int32_t ivar = 0;   // in/out: != 0 standard errors; -1 on return when COV was not obtained
  std::int32_t ihx = 0;    // 1: differentiation intervals scale with the parameters
  std::int32_t iqob = 0;  // in/out: != 0 quit when a parameter reaches a bound (its XALL index out)
  std::int32_t iverb = 0;  // trace verbosity 0..5
  std::int32_t maxit = 0;  // iterations of one inner minimization
  std::int32_t iout = 6;   // unit of the trace
  double h = 0.0;          // differentiation interval
  double tol = 0.0;        // tolerance on PTG
  double trupb = 0.0;      // truncation upper bound
  std::int32_t inlc = 0;   // 0 constraints ignored, 1 inequalities, 2 violated ones as equalities
  std::int32_t iscl = 1;   // 1: constraints not scaled
  double rate = 0.25;      // required reduction of the violation per cycle
  double scl = 10.0;       // update factor of the weights
  double epscc = 1e-4;     // tolerance on the constraint violation
  // With IVAR != 0: COV and SE from the finite-difference Hessian at the end
  // point, or, for a caller that replaces them (the polish and the verdict
  // do), from the quasi-Newton matrix the minimizer ended with, which costs
  // no evaluation.
  CovarianceStep covariance = CovarianceStep::finite_difference;
};

// The caller's arrays; NALL = xall.size(), NC = cc.size().
struct AlminiArrays {
  std::span<double> xall;       // start in, final point out
  std::span<std::int32_t> itp;  // 1 iterated, -k equal to k, other fixed; 0 when set to a bound
  std::span<double> se;         // standard errors out
  std::span<const double> bnd;  // BND(MAXPAR, 2): lower, upper bounds
  std::int32_t maxpar = 0;
  std::span<double> cov;  // COV(MAXITP, MAXITP)
  std::span<double> w;    // W(MAXITP, 16)
  std::int32_t maxitp = 0;
  std::span<double> cc;         // constraint values out
  std::span<std::int32_t> ics;  // constraint status in/out: 0 equality, 1 inequality, 2 inactive
  std::span<double> wc;         // WC(NC, 4): TH, SG, SCALE, THOLD
};

struct AlminiResult {
  double fx = 0.0;       // model value at the final point
  double fc = 0.0;       // penalty sum of the last evaluation
  double fxc = 0.0;      // FX + FC/2
  double ptg = 0.0;      // last directional derivative of the inner minimizer
  std::int32_t nit = 0;  // iterations of the last inner minimization
  std::int32_t nfe = 0;  // evaluations of the whole call
  std::int32_t idg = 0;  // termination code 0..10
  std::int32_t nk = 0;   // outer cycles
};

// Columns of W.
inline constexpr int kWorkColumns = 16;

// Minimizes `model` (nullptr: nothing is called) and, where given, takes
// `steps` for the points of the difference quotients or `derivatives` for
// exact gradients in their place.
void almini(AlminiOptions& options,
            const AlminiArrays& arrays,
            AlminiResult& result,
            ModelFunction model,
            CoordinateSteps* steps = nullptr,
            ModelDerivatives* derivatives = nullptr);

}  // namespace loomkin::optim
