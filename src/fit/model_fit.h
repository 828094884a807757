// The fitting driver of a path model (almize): brings the starting values of
// one analysis inside their bounds, fixes the optimizer settings the job file
// does not set, runs almini on the model function, and hands back what the
// result reports read: estimates, U-scores, standard errors, covariance
// matrix, counts and the termination message.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "fit/polish_record.h"
#include "optim/almini.h"
#include "optim/model_function.h"

namespace loomkin::fit {

// The analysis' options (its IT card or their defaults) and the two units.
struct ModelFitOptions {
  double h = 0.0;          // differentiation interval
  double tol = 0.0;        // tolerance on PTG
  double trupb = 0.0;      // truncation upper bound
  std::int32_t inlc = 0;   // constraint option
  std::int32_t ivar = 0;   // in/out: -1 on return when no covariance matrix was obtained
  std::int32_t ihess = 0;  // in/out: 0 on return after a parameter was fixed at a bound
  std::int32_t ihx = 0;
  std::int32_t iqob = 0;         // in/out: the XALL index of a parameter set to a bound
  std::int32_t iverb = 0;        // verbosity of the optimizer trace
  std::int32_t terse_unit = 0;   // IUT: bound messages and the final-output banner
  std::int32_t prolix_unit = 0;  // IUP: the optimizer trace
  std::int32_t ifun = 0;         // model number: 3 model 3A, 4 model 3B
  // A polished fit (POLISH=1): the positive-definite guard and the start
  // shrink apply, so that no point where a family's matrix is not positive
  // definite counts as progress, and the polish follows the optimizer.
  bool polished = false;
};

// The caller's arrays. The optimizer's arrays are those of almini, with the
// bounds BND(MAXPAR, 2) always read and COV(MAXITP, MAXITP) holding the
// covariance matrix of the parameters still iterated at the end.
struct ModelFitArrays {
  std::span<const std::string_view> names;  // PNAMES, three characters each
  optim::AlminiArrays optimizer;
  std::span<std::int32_t> itp_before_fit;  // ITPSAV: ITP as it was before the fit
  std::span<double> u;                     // U-scores out
  // The units of the fit (NALL each, or empty: the data's own): inside the
  // optimizer XALL = offset + scale * theta, so that its steps, its inner
  // limits (the bounds less 2H) and the start's reset (3H inside a bound)
  // follow each parameter's scale; the polish and the verdict take the
  // scale as the least size of a parameter's steps.
  std::span<const double> offset = {};
  std::span<const double> scale = {};
};

struct ModelFitResult {
  double fx = 0.0;           // model value at the estimates
  double ptg = 0.0;          // last directional derivative of the inner minimizer
  double fc = 0.0;           // penalty sum of the last evaluation
  std::int32_t nit = 0;      // iterations of the last inner minimization
  std::int32_t nfe = 0;      // function evaluations of the fit
  std::int32_t idg = 0;      // termination code 0..10
  std::int32_t nk = 0;       // outer cycles
  std::int32_t nx = 0;       // parameters still iterated at the end
  std::int32_t ibnd = 0;     // 1: the bounds were in force
  std::string_view message;  // the message of IDG, blank-padded to 62 characters
  // False when the guard found no positive-definite start: nothing was
  // fitted and the terse report says why.
  bool fitted = true;
  PolishRecord polish;  // the second stage, when it ran
};

// RATE, SCL and EPSCC of a model fit: 0.333 and 0.00001 as single-precision
// numbers widened to double, and 5.
inline constexpr double kFitRate = static_cast<double>(0.333f);
inline constexpr double kFitUpdateFactor = 5.0;
inline constexpr double kFitConstraintTolerance = static_cast<double>(0.00001f);

// The caller starts the CPU lap the report reads (io::timer) where the time
// it reports begins: almize_ at the fit, a run at its analysis' first start.
// Fits the model of number `options.ifun` (guarded when `options.polished`:
// then a start that is not positive definite is shrunk first, or nothing is
// fitted when that cannot help); XALL goes in as the starting
// values and comes out as the estimates, ITP comes out with 0 for every
// parameter the optimizer fixed at a bound. Stops on a termination code
// outside 0..10 and on arrays that do not match NALL.
void almize(ModelFitOptions& options, const ModelFitArrays& arrays, ModelFitResult& result);
// The same with `model` as the model function and, where given, `steps` for
// the optimizer's difference quotients or `derivatives` for exact gradients
// in their place.
void almize(ModelFitOptions& options,
            const ModelFitArrays& arrays,
            ModelFitResult& result,
            optim::ModelFunction model,
            optim::CoordinateSteps* steps = nullptr,
            optim::ModelDerivatives* derivatives = nullptr);

}  // namespace loomkin::fit
