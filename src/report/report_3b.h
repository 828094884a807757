// The result report of a model 3B analysis on the terse unit: after the
// opening it shares with model 3A, the summary line, the parameters in three
// blocks, the expected familial correlations of the fitted model and the
// variance components; at IVERB >= 3 the goodness-of-fit table on the prolix
// unit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "fit/model_fit.h"
#include "report/report_opening.h"

namespace loomkin::report {

// Writes the report on `unit` (output3b): `dh` is the analysis'
// differentiation interval, for the errors of the variance components; the
// variance components turn fit.cc into the quantities the constraints bound.
// At iverb >= 3 the closing evaluation of the likelihood at the estimates
// writes the goodness-of-fit table and sets result.fx, posdef_ and cordat_
// there. Stops unless the vectors hold the 26 parameters of model 3B and
// fit.cc the 10 constraint values.
void output3b(int unit,
              const FittedAnalysis& fit,
              fit::ModelFitResult& result,
              std::int32_t iverb,
              double dh);

// The parameters in blocks of paths 1..K/2, K/2+1..K and the twelve means
// and variances (K = NALL - 12): names, estimates, U-scores and standard
// errors, twelve to a line; a parameter the optimizer set at a bound (ITP 0,
// saved ITP 1) is named again on a "(AT BOUND)" line under its column. Where
// `not_estimable` (one per parameter, or empty) is 1 the S.E. column shows
// " NOT EST." instead of a number.
void write_parameter_blocks_3b(int iut,
                               std::span<const std::string_view> names,
                               std::span<const double> xall,
                               std::span<const double> u,
                               std::span<const double> se,
                               std::span<const std::int32_t> itp,
                               std::span<const std::int32_t> itpsav,
                               std::span<const char> not_estimable = {});

// The expected correlations in `cordat` (column-major 6 x 6): the parents'
// diagonal set to 1, the upper triangle column by column, then a child's
// phenotype with the same child's index.
void write_expected_correlations(int iut, std::span<double, 36> cordat);

}  // namespace loomkin::report
