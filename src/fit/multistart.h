// Several starts of one analysis: the fit from its own start and from
// further starts drawn around it within the bounds, the best of them kept,
// and the distinct optima they reached.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "transform/random_numbers.h"

namespace loomkin::fit {

// Where a fit from one start ended: -2 ln L (NaN when it could not fit from
// there) and whether the verdict on the end point is converged.
struct StartEnd {
  double minus_2_ln_l = 0.0;
  bool converged = false;
};

// Fits the analysis from the starting values in XALL (ITP as the cards set
// it) and says where it ended, XALL holding the estimates. A quiet fit
// writes nothing anybody reads.
using FitFromStart = std::function<StartEnd(bool quiet)>;

// The analysis' parameters as the model input left them.
struct StartSpace {
  std::span<double> xall;
  std::span<std::int32_t> itp;
  std::span<const double> bounds;  // BND(NALL, 2), lower then upper
  double h = 0.0;                  // draws stay 3H inside the bounds
};

// Ends whose -2 ln L differ by less than this count as one optimum.
inline constexpr double kSameOptimum = 1e-3;

struct Optimum {
  double minus_2_ln_l = 0.0;        // the lowest of the ends that reached it
  int starts = 0;                   // how many starts ended there
  int first_start = 0;              // the first of them (1 = the analysis' own start)
  double largest_difference = 0.0;  // of any parameter at these ends from the lowest end
  int converged = 0;                // how many of those ends the verdict calls converged
};

struct MultiStartOutcome {
  // The start of the fit the report shows: the lowest converged end, or the
  // lowest end when none converged.
  int best_start = 1;
  bool best_converged = false;
  // The lowest end, when it is not the one reported (it did not converge).
  int lowest_start = 1;
  double lowest_minus_2_ln_l = 0.0;
  std::vector<Optimum> optima;  // the lowest first; starts that did not fit are left out
};

// Start number 2, 3, ...: each estimated parameter moved from its start x0
// by a uniform draw, within a quarter of its bounds' width (a tenth of its
// start's size for the means and variances, whose bounds are wide), kept 3H
// inside the bounds (bounds closer together than 6H keep x0). One draw per
// estimated parameter, in parameter order.
void draw_start(std::span<const double> x0,
                const StartSpace& space,
                transform::UniformStream& draws,
                std::span<double> start);

// Fits from the analysis' start and from count - 1 drawn ones, then fits
// again from the reported one's start, not quietly, so that XALL, ITP and
// everything the fit leaves behind are those of the fit reported.
MultiStartOutcome fit_from_starts(int count,
                                  const StartSpace& space,
                                  transform::UniformStream& draws,
                                  const FitFromStart& fit);

}  // namespace loomkin::fit
