// The report lines of the starts: which starting values were automatic, and
// the distinct optima that several starts of one analysis reached.
#pragma once

#include <span>
#include <string_view>

#include "fit/multistart.h"
#include "fit/start_values.h"

namespace loomkin::report {

// After the initial estimates: one line naming the paths whose starting
// values were fitted to the approximate correlations (none: no line).
void write_automatic_starts(int unit,
                            std::span<const std::string_view> names,
                            const fit::AutomaticStarts& starts);

// After the analysis' report: the optima of its `count` starts, the lowest
// first, with how many of each one's ends converged; a line when the fit
// reported is not the lowest end (that one did not converge) or when no end
// converged.
void write_optima(int unit, int count, const fit::MultiStartOutcome& outcome);

}  // namespace loomkin::report
