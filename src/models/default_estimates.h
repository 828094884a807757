// The family summary and the default estimates PDEF of models 3A and 3B,
// computed from the assembled families before the first analysis.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "input/parameter_tables.h"
#include "models/data_bounds.h"
#include "models/family_summary.h"

namespace loomkin::models {

enum class PathModel { model_3a, model_3b };

// The bounds of a job's parameters: the model's table with the means and
// variances widened to the data where the table's do not contain them.
struct JobBounds {
  std::array<double, 2 * input::kModel3aParameters> values{};  // BND(nall, 2)
  std::size_t nall = 0;
  std::vector<WidenedBound> widened;
  std::span<const double> bnd() const { return std::span(values).first(2 * nall); }
};

// Writes the summary to `terse_unit`, fills the model's entries of `pdef`
// (nall entries), leaves cordat_ holding the approximate correlations and
// turns the goodness-of-fit report off with `prolix_unit` as its unit.
// Returns the statistics it printed; their `r` is cordat_, valid until the
// first likelihood evaluation.
// `bounds` receives the job's bounds; the report names those widened, and
// the default estimates are kept within them.
SummaryStatistics default_estimates(PathModel model,
                                    int nall,
                                    std::span<double> pdef,
                                    int terse_unit,
                                    int prolix_unit,
                                    JobBounds& bounds);
SummaryStatistics default_estimates(
    PathModel model, int nall, std::span<double> pdef, int terse_unit, int prolix_unit);

}  // namespace loomkin::models
