#include "pooling/estimates_reader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/pooling.h"
#include "pooling/estimates_table.h"

namespace loomkin::pooling {
namespace {

// A group number no record is expected to hold: still in place after an end
// of file means that no value of the record was read.
constexpr std::int32_t kGroupNotRead = std::numeric_limits<std::int32_t>::min();

std::string_view reason_text(ReadingStop stop) {
  switch (stop) {
    case ReadingStop::unreadable:
      return "THE RECORD CANNOT BE READ";
    case ReadingStop::ends_inside_record:
      return "THE FILE ENDS INSIDE THE RECORD";
    case ReadingStop::not_finite:
      return "A VALUE IS NOT A FINITE NUMBER";
    case ReadingStop::table_full:
      return "THE TABLE HOLDS AT MOST 60 ESTIMATES";
    case ReadingStop::none:
      break;
  }
  return {};
}

void note_reading_stop(const EstimatesReading& reading, int report) {
  std::string_view reason = reason_text(reading.stop);
  io::write(report, "(1X,'READING STOPPED AT RECORD',I4,': ',A,';',I4,' ESTIMATES READ')",
            reading.stop_record, reason, reading.estimates);
  host::message("RDCORR: READING STOPPED AT RECORD " + std::to_string(reading.stop_record) + ": " +
                std::string(reason));
}

}  // namespace

EstimatesReading read_estimates(int unit) {
  EstimatesTable t = estimates_table();
  EstimatesReading reading;
  t.count = 0;
  for (int record = 1;; ++record) {
    std::int32_t group = kGroupNotRead;
    double r = 0, n = 0, speff = 0;
    io::ReadOutcome outcome = io::read_list_or_error(unit, group, r, n, speff);
    ReadingStop stop = ReadingStop::none;
    if (outcome == io::ReadOutcome::end_of_file) {
      if (group == kGroupNotRead) break;
      stop = ReadingStop::ends_inside_record;
    } else if (outcome == io::ReadOutcome::error) {
      stop = ReadingStop::unreadable;
    } else if (!std::isfinite(r) || !std::isfinite(n) || !std::isfinite(speff)) {
      stop = ReadingStop::not_finite;
    } else if (record > kMaxEstimates) {
      stop = ReadingStop::table_full;
    }
    if (stop != ReadingStop::none) {
      reading.stop = stop;
      reading.stop_record = record;
      break;
    }
    int k = record - 1;
    t.group[k] = group;
    t.r[k] = r;
    t.n[k] = n;
    t.speff[k] = speff;
    reading.estimates = record;
    t.count = record;
  }
  return reading;
}

void rdcorr(const HeterogeneityUnits& units) {
  check_heterogeneity_units("RDCORR", units);
  EstimatesReading reading = read_estimates(units.estimates);
  pooljs(units);
  if (reading.stop != ReadingStop::none) note_reading_stop(reading, units.report);
  if (estimates_table().count == 0) host::stop("NO DATA");
}

}  // namespace loomkin::pooling

extern "C" void rdcorr_(const std::int32_t* uest,
                        const std::int32_t* urep,
                        const std::int32_t* udesc,
                        const std::int32_t* upool) {
  using namespace loomkin;
  host::exported([&] {
    pooling::require_caller_units("RDCORR", {*uest, *urep, *udesc, *upool});
    pooling::rdcorr({*uest, *urep, *udesc, *upool});
  });
}
