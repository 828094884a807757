// The data file reader: every record is read as text under the blank-check
// format, each field converted under its own format or marked missing, the
// TX statements applied, and the accepted record handed to family assembly.
#pragma once

#include <optional>
#include <vector>

#include "input/pedigree_data.h"

namespace loomkin::input {

// What a pedigree file gave: its counts and each nuclear family's origin,
// family n at n - 1.
struct PedigreeSummary {
  PedigreeCounts counts;
  std::vector<FamilyOrigin> families;
};

// What the count summary reports. Every record read is counted in exactly
// one of blank_check, transformation, incomplete and processed.
struct DataCounts {
  int records = 0;        // TOTAL INPUT RECORDS
  int blank_check = 0;    // rejected by the assembler: ID, PO or PH missing
  int transformation = 0; // rejected by the TX statements
  int incomplete = 0;     // the file ended inside the record (a FORMAT of several lines)
  int missing_fields = 0; // blank numeric fields over all records
  int processed = 0;      // taken by the assembler
  int not_grouped = 0;    // records whose ID is that of an earlier family
  int first_not_grouped = 0;  // the first of them (record number), 0 when none
  std::optional<PedigreeSummary> pedigree;  // for a pedigree file
};

// readat: reads the whole data file on `udata` into the family data area and
// writes the count summary to `uterse`. A record that cannot be read or
// converted is reported with the file's name and the record number, and the
// run stops.
DataCounts readat(int udata, int uterse);

} // namespace loomkin::input
