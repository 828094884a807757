// The family summary and the default estimates PDEF of models 3A and 3B,
// computed from the assembled families before the first analysis.
#pragma once

#include <span>

#include "models/family_summary.h"

namespace loomkin::models {

enum class PathModel { model_3a, model_3b };

// Writes the summary to `terse_unit`, fills the model's entries of `pdef`
// (nall entries), leaves cordat_ holding the approximate correlations and
// turns the goodness-of-fit report off with `prolix_unit` as its unit.
// Returns the statistics it printed; their `r` is cordat_, valid until the
// first likelihood evaluation.
SummaryStatistics default_estimates(
    PathModel model, int nall, std::span<double> pdef, int terse_unit, int prolix_unit);

}  // namespace loomkin::models
