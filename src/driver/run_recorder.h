// Filling the run record from the run state, at the points where the report
// prints the same numbers and from the same variables, so that the record
// says what the report says.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "driver/run_record.h"
#include "fit/final_point_analysis.h"
#include "fit/model_fit.h"
#include "fit/multistart.h"
#include "fit/start_values.h"
#include "input/analysis_options.h"
#include "input/data_reader.h"
#include "models/data_bounds.h"
#include "models/family_summary.h"
#include "report/report_opening.h"

namespace loomkin::driver {

// The data reader's counts and what the family data area holds after it.
DataRecord data_record(const input::DataCounts& counts);

// The statistics the family summary printed (copied: r is cordat_).
FamilySummaryRecord family_summary_record(const models::SummaryStatistics& statistics);

// The bounds the job widened to contain the data.
void record_widened_bounds(AnalysisRecord& analysis,
                           std::span<const std::string_view> names,
                           std::span<const models::WidenedBound> widened);

// The analysis as the model input left it: its options, and each
// parameter's starting value and status as the initial estimates show them.
// `bounds` is BND: the lower bounds, then the upper ones.
void record_model_input(AnalysisRecord& analysis,
                        const input::AnalysisOptions& options,
                        std::span<const std::string_view> names,
                        std::span<const double> xall,
                        std::span<const std::int32_t> itp,
                        std::span<const double> bounds = {});

// What the fit hands the report, taken before the report's closing
// evaluation recomputes FX: the estimates with their statuses, U-scores and
// standard errors, and the fit statistics. `values` is the number of values
// the likelihood is over; the count of non-positive-definite families is
// the one the report's warning shows.
void record_fit(AnalysisRecord& analysis,
                const report::FittedAnalysis& fit,
                const fit::ModelFitResult& result,
                int values);

// The verdict on the fit: converged, and the optimality measures with the
// names of the parameters the data do not identify and the statuses of the
// constraints labelled in `constraint_labels` (model 3B's; empty: none).
void record_verdict(AnalysisRecord& analysis,
                    const fit::Verdict& verdict,
                    std::span<const std::string_view> names,
                    std::span<const std::string_view> constraint_labels);

// What the model 3B report prints after the parameters, taken before the
// report (whose closing evaluation may recompute them): the expected
// correlations of the fit's last evaluation, the constraint values as the
// report shows them, and the variance components with their errors from the
// same inputs as the report's, `dh` being the analysis' interval H.
void record_model_3b(AnalysisRecord& analysis, const report::FittedAnalysis& fit, double dh);

// What the report computed: the CPU time it printed and, from `ess` (the
// model 3A report's effective sample sizes; empty for model 3B), those of
// the estimated correlations.
void record_report(AnalysisRecord& analysis,
                   const report::FittedAnalysis& fit,
                   std::span<const double> ess);

// The paths whose starting values were automatic, as the report names them.
void record_automatic_starts(AnalysisRecord& analysis,
                             std::span<const std::string_view> names,
                             const fit::AutomaticStarts& starts);

// The optima of the analysis' `count` starts, as the report's table shows them.
void record_optima(AnalysisRecord& analysis, int count, const fit::MultiStartOutcome& outcome);

}  // namespace loomkin::driver
