// Automatic starting values of model 3B's paths: the paths a fit would
// otherwise start from their neutral defaults begin instead where the path
// model's eighteen expected correlations come closest, by weighted least
// squares, to the family summary's approximate correlations. The default
// starts lie in the basin of a "genes only" boundary optimum for most data;
// these lie near the global one.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "models/path_model_3b.h"

namespace loomkin::fit {

inline constexpr std::size_t kFittedCorrelations = 18;

// The family summary as merlin leaves it: R and N, 6 x 6 column-major.
struct SummaryCorrelations {
  std::span<const double, 36> r;
  std::span<const std::int32_t, 36> n;
};

// The correlations the path model is fitted to, with their weights: in the
// order of the path model's equation table, the summary's correlation of
// the same entry of the 6 x 6 matrix and its approximate sample size.
struct CorrelationTargets {
  std::array<std::size_t, kFittedCorrelations> entry{};  // column-major index into 6 x 6
  std::array<double, kFittedCorrelations> r{};
  std::array<double, kFittedCorrelations> weight{};  // sample size, 0 where there is none
};
CorrelationTargets correlation_targets(const SummaryCorrelations& summary);

// One analysis' parameters as the model input left them.
struct StartProblem {
  std::span<double> xall;             // in: the starts the cards set; out: with the paths fitted
  std::span<const std::int32_t> itp;  // 1 estimated, 0 fixed, -j equal to parameter j
  std::span<const bool> set_by_card;  // true for the parameters the analysis' PA card named
  std::span<const double> bounds;     // BND(NALL, 2), lower then upper
  double h = 0.0;                     // the analysis' interval: starts stay 3H inside the bounds
  bool constrained = true;            // the constraint values must not be negative (INLC != 0)
};

struct AutomaticStarts {
  // The paths (0-based, 0..13) that received a fitted start.
  std::array<bool, models::kPathParameters> fitted{};
  int count = 0;           // how many
  double objective = 0.0;  // the weighted mean squared difference at the start chosen
  int grid_starts = 0;     // least-squares fits tried
  int evaluations = 0;     // of the path model, over all of them
};

// The weighted mean squared difference between the expected correlations at
// `paths` (0..13) and the targets.
double correlation_misfit(std::span<const double> paths, const CorrelationTargets& targets);

// Fits the estimated paths that the PA card did not set (ITP = 1) from a
// small grid of starts, within the bounds and, when `constrained`, the
// model's constraints, and writes the best into XALL; paths equal to one of
// them follow it, every other parameter keeps its value. Nothing changes
// when no path qualifies or the summary has no sample sizes.
AutomaticStarts automatic_starts_3b(const StartProblem& problem, const CorrelationTargets& targets);

}  // namespace loomkin::fit
