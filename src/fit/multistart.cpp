/*
 * Runs the caller's fit from several starting points, ranks the ends by -2 ln L and groups them
 * into optima. All starts are drawn first and then fitted one after another in the same XALL and
 * ITP, which are reset before each fit because a fit changes both. The last fit repeats the
 * reported start, so its results are what remains in the shared arrays.
 */
#include "fit/multistart.h"

#include <algorithm>
#include <cmath>

namespace loomkin::fit {
namespace {

constexpr double kNarrowBounds = 10.0;  // paths, correlations, multipliers
constexpr double kNarrowSpread = 0.25;  // of the bounds' width, either way
constexpr double kWideSpread = 0.1;     // of the start's size, either way
constexpr double kBoundMargin = 3.0;    // in intervals H

// Holds its own copy of the estimates, because the next start overwrites XALL.
struct End {
  int start = 0;  // 1-based
  StartEnd end;
  std::vector<double> x;
};

double largest_difference(std::span<const double> a,
                          std::span<const double> b,
                          std::span<const std::int32_t> itp) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (itp[i] != 0) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

}  // namespace

void draw_start(std::span<const double> x0,
                const StartSpace& space,
                transform::UniformStream& draws,
                std::span<double> start) {
  const std::size_t n = x0.size();
  std::ranges::copy(x0, start.begin());
  for (std::size_t i = 0; i < n; ++i) {
    if (space.itp[i] != 1) continue;
    const double lower = space.bounds[i], upper = space.bounds[n + i];
    const double width = upper - lower;
    // Bounds -1 and 1 with x0 = 0.3 give a spread of 0.5, and a draw of 0.75 moves the start to
    // 0.55. With bounds 0 and 1000 and x0 = 40 the spread is 4.
    const double spread =
        width <= kNarrowBounds ? kNarrowSpread * width : kWideSpread * std::abs(x0[i]);
    // The draw is taken before the room between the bounds is checked, so tight bounds do not
    // shift the draws of later parameters.
    const double moved = x0[i] + spread * (2.0 * draws.next() - 1.0);
    const double margin = kBoundMargin * space.h;
    if (lower + margin <= upper - margin) start[i] = std::clamp(moved, lower + margin, upper - margin);
  }
}

MultiStartOutcome fit_from_starts(int count,
                                  const StartSpace& space,
                                  transform::UniformStream& draws,
                                  const FitFromStart& fit) {
  const std::vector<double> x0(space.xall.begin(), space.xall.end());
  const std::vector<std::int32_t> itp0(space.itp.begin(), space.itp.end());
  // A count below 1 still gives one start, so there is an end for ends.front() to return.
  std::vector<std::vector<double>> starts(static_cast<std::size_t>(std::max(count, 1)), x0);
  for (std::size_t j = 1; j < starts.size(); ++j) draw_start(x0, space, draws, starts[j]);

  std::vector<End> ends;
  for (std::size_t j = 0; j < starts.size(); ++j) {
    std::ranges::copy(starts[j], space.xall.begin());
    std::ranges::copy(itp0, space.itp.begin());
    const StartEnd end = fit(true);
    ends.push_back({static_cast<int>(j + 1), end, {space.xall.begin(), space.xall.end()}});
  }
  // The lowest end first; among equal ones the earlier start. An end
  // without a value sorts last.
  std::ranges::stable_sort(ends, [](const End& a, const End& b) {
    // Under < alone a NaN would tie with every value, which breaks the strict weak ordering the
    // sort requires.
    if (std::isnan(b.end.minus_2_ln_l)) return !std::isnan(a.end.minus_2_ln_l);
    return a.end.minus_2_ln_l < b.end.minus_2_ln_l;
  });
  // The lowest converged end is reported; a lower end that did not converge
  // (a spike of the likelihood, a violated constraint) is only listed.
  const auto converged = std::ranges::find_if(ends, [](const End& e) { return e.end.converged; });
  const End& reported = converged != ends.end() ? *converged : ends.front();

  MultiStartOutcome outcome;
  outcome.best_start = reported.start;
  outcome.best_converged = reported.end.converged;
  outcome.lowest_start = ends.front().start;
  outcome.lowest_minus_2_ln_l = ends.front().end.minus_2_ln_l;
  const std::vector<double>& best = ends.front().x;
  for (const End& e : ends) {
    if (std::isnan(e.end.minus_2_ln_l)) continue;
    const double d = largest_difference(e.x, best, itp0);
    // An end is compared with the lowest value of the current optimum, not with its neighbour:
    // 100.0000, 100.0006 and 100.0012 give two optima, since the third lies 0.0012 above the
    // first.
    if (outcome.optima.empty() ||
        !(std::abs(e.end.minus_2_ln_l - outcome.optima.back().minus_2_ln_l) < kSameOptimum)) {
      outcome.optima.push_back({e.end.minus_2_ln_l, 0, e.start, 0.0, 0});
    }
    Optimum& o = outcome.optima.back();
    ++o.starts;
    if (e.end.converged) ++o.converged;
    // Ends arrive by value, so a later one in the same optimum can have an earlier start.
    o.first_start = std::min(o.first_start, e.start);
    o.largest_difference = std::max(o.largest_difference, d);
  }

  std::ranges::copy(starts[static_cast<std::size_t>(outcome.best_start - 1)], space.xall.begin());
  std::ranges::copy(itp0, space.itp.begin());
  fit(false);
  return outcome;
}

}  // namespace loomkin::fit
