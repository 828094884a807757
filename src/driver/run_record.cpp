#include "driver/run_record.h"

#include <cstdlib>

#include "models/chi_square.h"

namespace loomkin::driver {

std::vector<LikelihoodRatio> likelihood_ratios(std::span<const AnalysisRecord> analyses) {
  std::vector<LikelihoodRatio> entries;
  for (std::size_t i = 1; i < analyses.size(); ++i) {
    const AnalysisRecord& previous = analyses[i - 1];
    const AnalysisRecord& current = analyses[i];
    if (!previous.fit || !current.fit) continue;
    LikelihoodRatio entry;
    entry.analysis = current.number;
    entry.previous = previous.number;
    entry.delta_minus_2_ln_l = current.fit->minus_2_ln_l - previous.fit->minus_2_ln_l;
    entry.delta_free_parameters = current.fit->free_parameters - previous.fit->free_parameters;
    // The restricted model fits no better: its -2 ln L is the larger.
    const bool current_restricted = entry.delta_free_parameters < 0;
    entry.statistic = current_restricted ? entry.delta_minus_2_ln_l : -entry.delta_minus_2_ln_l;
    entry.df = std::abs(entry.delta_free_parameters);
    if (entry.df > 0) {
      entry.restricted = current_restricted ? current.number : previous.number;
      entry.p_value = models::chi_square_survival(entry.statistic, entry.df);
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace loomkin::driver
