// A start at which every family's covariance matrix is positive definite,
// for a polished fit: the iterated correlations (model 3B: the iterated path
// coefficients) move towards 0 by factors 0.8^k until the guarded model has
// a value there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "optim/model_function.h"

namespace loomkin::fit {

enum class StartShrink : std::uint8_t {
  not_needed,  // the start was positive definite
  shrunk,      // positive definite after the shrink
  impossible,  // not even with the shrunk parameters at 0: the analysis cannot be fitted
};

struct ShrinkResult {
  StartShrink outcome = StartShrink::not_needed;
  int k = 0;                  // the power of 0.8 applied (kMaxShrinkPower + 1: set to 0)
  std::int32_t families = 0;  // families not positive definite at the start
  std::int32_t near_singular = 0;  // and those nearly singular there
};

inline constexpr int kMaxShrinkPower = 60;
inline constexpr double kShrinkFactor = 0.8;

// The parameters the shrink moves, with the start's values and bounds.
struct ShrinkStart {
  std::int32_t ifun = 0;              // model number: 3 model 3A, 4 model 3B
  std::span<double> xall;             // in: the start (equalities applied); out: the shrunk start
  std::span<const std::int32_t> itp;  // 1 iterated, -k equal to k, else fixed
  std::span<const double> bnd;        // BND(maxpar, 2)
  std::int32_t maxpar = 0;
  double h = 0.0;        // shrunk values stay 3H inside their bounds
  std::span<double> cc;  // constraint values of the evaluations
};

// `guarded` gives no (a non-finite) value where a family's matrix is not
// positive definite. When even the shrunk parameters at 0 give none, XALL is
// left as it came.
ShrinkResult shrink_start(optim::ModelFunction guarded, const ShrinkStart& start);

// The report line of a shrink (none when none was needed); for an
// impossible start, the two lines saying why the analysis is not fitted.
std::vector<std::string> shrink_report(const ShrinkResult& result, std::int32_t ifun);

}  // namespace loomkin::fit
