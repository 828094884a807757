#include "driver/run_record.h"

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
    entry.statistic = current.fit->minus_2_ln_l - previous.fit->minus_2_ln_l;
    entry.df = previous.fit->free_parameters - current.fit->free_parameters;
    if (entry.df > 0) entry.p_value = models::chi_square_survival(entry.statistic, entry.df);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace loomkin::driver
