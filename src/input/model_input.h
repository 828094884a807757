// The model input of each analysis: options back to their defaults, the
// analysis' PA and IT cards read, and the settings and starting values
// printed in the terse report.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "input/analysis_options.h"
#include "input/pa_it_cards.h"

namespace loomkin::input {

enum class ModelInputStatus : std::int32_t {
  ready = 0,              // an analysis is ready to be fitted
  no_more_analyses = -1,  // the section or the file ends
  all_not_defined = 1,    // model 3B: an IT card named ALL; the analyses end here
};

// Reads the next analysis of model 3A (NALL = 30) or 3B (NALL = 26): sets
// `options` to the program's defaults and ITP to 0, reads the cards into XALL,
// ITP and `options`, and prints the initial estimates. Errors in the cards stop
// the run.
ModelInputStatus input3a(const AnalysisUnits& units,
                         const AnalysisVectors& vectors,
                         AnalysisOptions& options);
ModelInputStatus input3b(const AnalysisUnits& units,
                         const AnalysisVectors& vectors,
                         AnalysisOptions& options);
// input3b in its two steps, for a caller that sets starting values between
// them: the cards read, then the initial estimates printed.
ModelInputStatus read_input3b(const AnalysisUnits& units,
                              const AnalysisVectors& vectors,
                              AnalysisOptions& options);
void write_initial_estimates_3b(int unit,
                                const AnalysisOptions& options,
                                const AnalysisVectors& vectors);

// Prints parameters first..last (1-based, at most 18 of them); when first is
// 1 the settings line and the heading come first.
void wrinit(int unit,
            const AnalysisOptions& options,
            std::span<const std::string_view> names,
            std::span<const double> xall,
            std::span<const std::int32_t> itp,
            int first,
            int last);

// The model 3A parameter vector, kept by the library for the analyses of a
// job: an analysis without a PA card starts from the estimates of the one
// before.
std::span<double> model3a_xall();

// Puts the starting values of a new job in place: model 3A's vector back to
// its load-time values, so no job depends on what ran before it; model 3B's
// vector (owned by the job) to the default estimates.
void start_model3a_job();
void start_model3b_job(std::span<const double> pdef, std::span<double> xall);

}  // namespace loomkin::input
