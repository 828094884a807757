#include "pooling/estimates_reader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/pooling.h"
#include "pooling/estimates_table.h"
#include "pooling/list_values.h"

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

constexpr std::int64_t kValuesPerEstimate = 4;

// The records of one read, without their line ends.
std::vector<std::string_view> records_of(std::string_view text) {
  std::vector<std::string_view> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view record = text.substr(0, end);
    if (record.ends_with('\r')) record.remove_suffix(1);
    records.push_back(record);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return records;
}

// How the values of estimate `estimate` lay on the records its read took,
// the first of which is record `next_record` of the file (from where the
// reading began): an estimate continued on a further record, or a last record
// left with values the read skipped, gets a note. Returns the number of
// records the read took.
int note_record_layout(std::string_view consumed,
                       int estimate,
                       int next_record,
                       std::vector<std::string>& notes) {
  const std::vector<std::string_view> records = records_of(consumed);
  std::size_t first = 0;  // blank records before the estimate are only skipped
  while (first < records.size() && values_on_record(records[first]) == 0) ++first;
  if (first == records.size()) return static_cast<int>(records.size());
  std::int64_t values = 0;
  for (std::size_t k = first; k < records.size(); ++k) values += values_on_record(records[k]);
  const int first_record = next_record + static_cast<int>(first);
  const int last_record = next_record + static_cast<int>(records.size()) - 1;
  if (last_record > first_record) {
    notes.push_back("ESTIMATE " + std::to_string(estimate) + " IS READ FROM RECORDS " +
                    std::to_string(first_record) + " TO " + std::to_string(last_record));
  }
  if (values > kValuesPerEstimate) {
    notes.push_back("RECORD " + std::to_string(last_record) + " HOLDS " +
                    std::to_string(values - kValuesPerEstimate) + " VALUE(S) AFTER ESTIMATE " +
                    std::to_string(estimate) + " THAT ARE NOT READ");
  }
  return static_cast<int>(records.size());
}

void write_notes(const EstimatesReading& reading, int report) {
  for (const std::string& note : reading.notes) {
    io::write(report, "(1X,'NOTE: ',A)", note);
    host::message("RDCORR: NOTE: " + note);
  }
}

}  // namespace

EstimatesReading read_estimates(int unit) {
  EstimatesTable t = estimates_table();
  EstimatesReading reading;
  t.count = 0;
  int next_record = 1;  // of the file, from where the reading began
  for (int record = 1;; ++record) {
    std::int32_t group = kGroupNotRead;
    double r = 0, n = 0, speff = 0;
    std::string consumed;
    io::ReadOutcome outcome = io::read_list_text_or_error(unit, consumed, group, r, n, speff);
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
    next_record += note_record_layout(consumed, record, next_record, reading.notes);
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
  write_notes(reading, units.report);
  if (reading.stop != ReadingStop::none) note_reading_stop(reading, units.report);
  if (estimates_table().count == 0) host::stop("NO DATA");
}

}  // namespace loomkin::pooling

extern "C" void rdcorr_(const std::int32_t* uest,
                        const std::int32_t* urep,
                        const std::int32_t* udesc,
                        const std::int32_t* upool) {
  using namespace loomkin;
  host::exported([&] { pooling::rdcorr({*uest, *urep, *udesc, *upool}); });
}
