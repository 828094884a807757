// The result report of a model 3A analysis (output3a): the common opening,
// then on a new page the summary line and the table of the estimates with
// their U-scores, standard errors and, for correlations, effective sample
// sizes; last, the per-family goodness-of-fit chi-squares at the estimates on
// the prolix report.
#pragma once

#include <span>

#include "fit/model_fit.h"
#include "report/report_opening.h"

namespace loomkin::report {

// Writes the report on `unit`. `ess` (NALL) receives the effective sample
// sizes (1 - r^2)^2 / var(r) of the estimated parameters, 0 for the others.
// The closing evaluation of the likelihood at the estimates writes the
// goodness-of-fit table (the switch is on only during it) and sets
// result.fx, posdef_ and cordat_ there.
void output3a(int unit,
              const FittedAnalysis& fit,
              fit::ModelFitResult& result,
              std::span<double> ess);

}  // namespace loomkin::report
