// The bounds of the means and variances made to contain the data: the
// default bounds (-1000 to 1000 for a mean, 0 to 1000 for a variance) hold
// for data of an ordinary scale and are widened from the family summary for
// data in units where they do not.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "models/family_summary.h"

namespace loomkin::models {

// The default bounds of a mean hold while the summary mean lies at least
// this many standard deviations inside them; those of a variance while the
// summary variance is at most the upper bound over this factor.
inline constexpr double kMeanMarginInSd = 10.0;
inline constexpr double kVarianceMargin = 100.0;
// Widened, a mean's bounds are the summary mean plus or minus this many
// standard deviations, a variance's upper bound this many summary variances
// (never narrower than the default bounds).
inline constexpr double kWidenedMeanReachInSd = 1000.0;
inline constexpr double kWidenedVarianceFactor = 1000.0;

// A parameter whose bounds were widened, with its new bounds.
struct WidenedBound {
  std::size_t parameter = 0;  // index in the parameter vector
  double lower = 0.0;
  double upper = 0.0;
};

// Widens in `bounds` (BND(nall, 2): the lower bounds, then the upper ones)
// the bounds of the six means at `first_mean` and of the six variances
// after them that do not contain the data's scale by the rules above; a
// variable without values keeps its bounds. Returns the widened ones in
// parameter order.
std::vector<WidenedBound> widen_to_data(const SummaryStatistics& statistics,
                                        std::size_t first_mean,
                                        std::span<double> bounds);

}  // namespace loomkin::models
