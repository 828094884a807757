// What the result reports of both models read of a fitted analysis, and the
// opening they share: the warning about non-positive-definite family
// matrices, the covariance matrix of the iterated parameters, the CPU time
// of the fit and the reason the optimizer stopped.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "optim/model_fit.h"

namespace loomkin::models {

// One analysis after its fit (optim::almize).
struct FittedAnalysis {
  std::span<const std::string_view> names;  // PNAMES
  std::span<double> xall;                   // the estimates
  std::span<const std::int32_t> itp;        // indicators as the fit returned them
  // Indicators before the fit: 1 where ITP is now 0 marks a parameter the
  // optimizer fixed at a bound.
  std::span<const std::int32_t> itp_before_fit;
  std::span<const double> se;  // standard errors
  std::span<const double> u;   // U-scores
  // COV(LDC, .) of the parameters with ITP = 1, in their order.
  std::span<const double> cov;
  std::int32_t ldc = 0;
  // 1 covariance matrix obtained, 0 not requested, any other value failed.
  std::int32_t ivar = 0;
  std::span<double> cc;  // constraint values, handed to the final evaluation
};

// How each parameter left the fit.
enum class FitRole { estimated, at_bound, equated, fixed };
FitRole fit_role(const FittedAnalysis& fit, std::size_t i);

// Writes the opening on `unit`; the CPU time is the lap of the process CPU
// clock since the fit started it. Stops when COV cannot hold the iterated
// parameters.
void write_report_opening(int unit, const FittedAnalysis& fit, const optim::ModelFitResult& result);

}  // namespace loomkin::models
