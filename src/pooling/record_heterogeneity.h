// The heterogeneity test on estimates taken from run records: the table is
// filled from the records, pooled by correlation, and the report lists the
// estimates used and the p-values of the chi-squares.
#pragma once

#include <string>

#include "pooling/record_estimates.h"

namespace loomkin::pooling {

// Reads the named correlations of every record (refusing a report file that
// is one of them), pools each correlation's estimates over the runs by
// Fisher's z weighted by the effective sample sizes, and writes to `report`
// the heterogeneity table (one group per name, in the selection's order),
// the estimates used and the chi-squares' p-values. A stop leaves the report
// unit to the caller to close.
void run_record_heterogeneity(const RecordSelection& selection, const std::string& report);

}  // namespace loomkin::pooling
