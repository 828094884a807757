/*
 * Runs the heterogeneity test from file names: it compares the names before opening anything, so
 * that no output overwrites an input, then passes the opened units to rdcorr.
 */
#include "pooling/heterogeneity_files.h"

#include "io/record_io.h"
#include "pooling/distinct_files.h"
#include "pooling/estimates_reader.h"

namespace loomkin::pooling {

void run_heterogeneity(const HeterogeneityFiles& files) {
  check_distinct_files(
      "HETEROGENEITY",
      {{"ESTIMATES FILE", files.estimates}, {"DESCRIPTIONS FILE", files.descriptions}},
      {{"REPORT FILE", files.report}, {"POOLED-ESTIMATES FILE", files.pooled}});
  // The fields are in the order estimates, report, descriptions, pooled, so the report is unit 32.
  constexpr HeterogeneityUnits units{31, 32, 33, 34};
  io::open(units.estimates, files.estimates, io::OpenStatus::old_file);
  io::open(units.descriptions, files.descriptions, io::OpenStatus::old_file);
  io::open(units.report, files.report, io::OpenStatus::unknown);
  io::open(units.pooled, files.pooled, io::OpenStatus::unknown);
  rdcorr(units);
  // The pooled-estimates unit is missing here because pooljs closes it.
  io::close(units.estimates);
  io::close(units.descriptions);
  io::close(units.report);
}

}  // namespace loomkin::pooling
