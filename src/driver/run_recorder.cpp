#include "driver/run_recorder.h"

#include <algorithm>
#include <numeric>

#include "input/family_assembly.h"

namespace loomkin::driver {

DataRecord data_record(const input::DataCounts& counts) {
  const input::FamilyArea area = input::family_area();
  const auto families = static_cast<std::size_t>(
      std::clamp(area.family_count, 0, input::kMaxFamilies));
  const auto stored = area.counts.first(families * input::kFamilyVariables);
  return {counts, area.family_count, std::accumulate(stored.begin(), stored.end(), 0)};
}

FamilySummaryRecord family_summary_record(const models::SummaryStatistics& s) {
  FamilySummaryRecord r;
  r.mean = s.mean;
  r.variance = s.variance;
  std::copy(s.observations.begin(), s.observations.end(), r.observations.begin());
  std::copy(s.max_per_family.begin(), s.max_per_family.end(), r.max_per_family.begin());
  std::copy(s.r.begin(), s.r.end(), r.r.begin());
  std::copy(s.n.begin(), s.n.end(), r.n.begin());
  return r;
}

}  // namespace loomkin::driver
