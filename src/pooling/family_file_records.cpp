/*
 * Replays the family file reader's list-directed reads on a count of the values in each record.
 * The file is first reduced to one number per record; then a cursor moves through these numbers,
 * one read for the number of variables and two for each family, its counts and its values. Each
 * read must end exactly at the end of a record.
 */
#include "pooling/family_file_records.h"

#include <array>
#include <cstddef>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "pooling/list_values.h"

namespace loomkin::pooling {
namespace {

constexpr int kRecordUnit = 38;
constexpr std::size_t kLongestRecord = 4096;

std::vector<std::int64_t> values_per_record(const std::string& file, std::string_view routine) {
  io::open(kRecordUnit, file, io::OpenStatus::old_file);
  std::vector<std::int64_t> records;
  std::array<char, kLongestRecord> text;
  while (io::read(kRecordUnit, "(A)", io::CharField(text)) == io::ReadOutcome::record) {
    // Shorter records are padded with blanks, so a nonblank last character means the record fills
    // the buffer and may have been cut.
    if (text.back() != ' ')
      host::stop(std::string(routine) + ": " + file + " HAS A RECORD LONGER THAN 4095 CHARACTERS");
    records.push_back(values_on_record(std::string_view(text.data(), text.size())));
  }
  io::close(kRecordUnit);
  return records;
}

}  // namespace

void check_family_records(std::string_view routine,
                          const std::string& file,
                          int variables,
                          int families,
                          int ldn,
                          std::span<const std::int32_t> counts) {
  std::vector<std::int64_t> records = values_per_record(file, routine);
  std::size_t next = 0;
  // One read of `wanted` values from the next record on; false when its last
  // record holds more.
  auto read_takes_whole_records = [&](std::int64_t wanted) {
    std::int64_t taken = 0;
    // At least one record is taken even when no values are wanted, which matches the empty record
    // of a family without values. For 6 wanted values, records of 4 and 2 pass, while 4 and 3 give
    // 7 and fail.
    do {
      if (next == records.size()) return false;
      taken += records[next++];
    } while (taken < wanted);
    return taken == wanted;
  };
  auto refuse = [&](const std::string& what) {
    host::stop(std::string(routine) + ": " + file + what);
  };
  if (!read_takes_whole_records(1))
    refuse(": ITS FIRST RECORD HOLDS MORE THAN THE NUMBER OF VARIABLES");
  for (int f = 0; f < families; ++f) {
    auto column = counts.subspan(static_cast<std::size_t>(f) * ldn, variables);
    std::int64_t values = 0;
    for (std::int32_t c : column) values += c;
    if (!read_takes_whole_records(variables) || !read_takes_whole_records(values))
      refuse(": THE COUNTS OF FAMILY " + std::to_string(f + 1) +
             " DO NOT MATCH THE VALUES ON ITS RECORDS");
  }
  // Blank records at the end of the file are accepted.
  for (; next < records.size(); ++next)
    if (records[next] != 0) refuse(" HOLDS VALUES AFTER ITS LAST COMPLETE FAMILY");
}

}  // namespace loomkin::pooling
