// Reading the estimates file of the heterogeneity test into the estimates
// table, then pooling and reporting (rdcorr).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pooling/heterogeneity_report.h"

namespace loomkin::pooling {

// Why the reading ended before the end of the estimates file.
enum class ReadingStop { none, unreadable, ends_inside_record, not_finite, table_full };

struct EstimatesReading {
  int estimates = 0;  // records stored in the table
  ReadingStop stop = ReadingStop::none;
  int stop_record = 0;  // the estimate whose read ended the reading (1-based)
  // Estimates whose values do not end at the end of a record: continued on
  // further records, or followed by values the reading skipped.
  std::vector<std::string> notes;
};

// Empties the table and reads the list-directed estimates (group, r, n, extra
// value per record) from the current position of `unit` into it, at most 60.
EstimatesReading read_estimates(int unit);

// Reads the estimates, pools and reports them (pooljs); the notes on the
// records and a reading that ended early are written at the end of the report
// and on the console. Stops with
// "NO DATA" when the table holds no group.
void rdcorr(const HeterogeneityUnits& units);

}  // namespace loomkin::pooling
