/*
 * Tests each variable's summary mean and variance against the current bounds, moves outward in
 * place those that leave too little room, and returns the moved ones.
 */
#include "models/data_bounds.h"

#include <algorithm>
#include <cmath>

namespace loomkin::models {

std::vector<WidenedBound> widen_to_data(const SummaryStatistics& statistics,
                                        std::size_t first_mean,
                                        std::span<double> bounds) {
  const std::size_t nall = bounds.size() / 2;
  std::vector<WidenedBound> widened;
  std::vector<WidenedBound> variances;
  for (std::size_t v = 0; v < statistics.mean.size(); ++v) {
    if (statistics.observations[v] < 1) continue;
    const double mean = statistics.mean[v];
    const double variance = std::max(statistics.variance[v], 0.0);
    const double sd = std::sqrt(variance);
    // Without a spread the mean's own size stands for it.
    const double spread = sd > 0.0 ? sd : std::abs(mean);

    const std::size_t m = first_mean + v;
    double& mean_lower = bounds[m];
    double& mean_upper = bounds[nall + m];
    // The test looks 10 sd away but the new bounds reach 1000 sd: with bounds of -1000 and 1000, a
    // mean of 950 and an sd of 10 give 1050 > 1000, so they become -9050 and 10950.
    if (mean - kMeanMarginInSd * sd < mean_lower || mean + kMeanMarginInSd * sd > mean_upper) {
      mean_lower = std::min(mean_lower, mean - kWidenedMeanReachInSd * spread);
      mean_upper = std::max(mean_upper, mean + kWidenedMeanReachInSd * spread);
      widened.push_back({m, mean_lower, mean_upper});
    }

    const std::size_t s = m + statistics.mean.size();
    double& variance_upper = bounds[nall + s];
    if (kVarianceMargin * variance > variance_upper) {
      variance_upper = kWidenedVarianceFactor * variance;
      variances.push_back({s, bounds[s], variance_upper});
    }
  }
  // Every mean's index precedes every variance's, so the variances are collected apart and
  // appended; pushing both into one list would interleave them and break parameter order.
  widened.insert(widened.end(), variances.begin(), variances.end());
  return widened;
}

}  // namespace loomkin::models
