// Filling the run record from the run state, at the points where the report
// prints the same numbers, so that the record says what the report says.
#pragma once

#include "driver/run_record.h"
#include "input/data_reader.h"
#include "models/family_summary.h"

namespace loomkin::driver {

// The data reader's counts and what the family data area holds after it.
DataRecord data_record(const input::DataCounts& counts);

// The statistics the family summary printed (copied: r is cordat_).
FamilySummaryRecord family_summary_record(const models::SummaryStatistics& statistics);

}  // namespace loomkin::driver
