#include "input/data_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "host/stop.h"
#include "input/csv_data.h"
#include "input/family_assembly.h"
#include "input/field_conversions.h"
#include "input/stop_line.h"
#include "input/variable_table.h"
#include "io/fixed_records.h"
#include "io/record_io.h"
#include "transform/tx_cards.h"

namespace loomkin::input {
namespace {

std::string_view trimmed(std::span<const char> text) {
  std::string_view s(text.data(), text.size());
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view()
                                       : s.substr(0, end + 1);
}

bool all_blank(std::span<const char> text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Records read between two looks at the host's interrupt: often enough for
// a prompt stop, seldom enough to cost nothing per record.
constexpr int kRecordsPerInterruptCheck = 256;

constexpr std::string_view kCodingError = "LOOMKIN: CODING ERROR IN DATA FILE";

// Reports a record that cannot be read and stops the run.
[[noreturn]] void unreadable_record(int udata, int uterse, int record,
                                    const std::string &problem) {
  const std::string where =
      io::unit_file_name(udata) + ", RECORD " + std::to_string(record) + ": " + printable(problem);
  io::write_list(uterse, "** ERROR IN DATA FILE " + where + " **");
  stop_with_reason(kCodingError, where, uterse);
}

// Family assembly reports a coding error in the data without saying where it
// is; this names the file and the record (0: the end of the file) before the
// run stops, on a second console line, and in the stop's reason after the
// assembler's.
template <class Assembly>
int assemble(Assembly&& step, int udata, int uterse, int record,
             const PedigreeData* pedigree = nullptr) {
  try {
    return step();
  } catch (const host::Stop &stop) {
    const std::string where =
        "IN DATA FILE " + io::unit_file_name(udata) +
        (record > 0 ? ", RECORD " + std::to_string(record) : ", AT ITS END") +
        (pedigree ? ": " + pedigree->current_record() : std::string());
    io::write_list(uterse, "** " + where + " **");
    host::message("** " + where + terse_pointer(uterse) + " **");
    throw host::Stop(stop.text(), std::string(stop.what()) + " " + where + terse_pointer(uterse));
  }
}

// The raw texts of fields 1..NVAR as items of one read.
std::span<const io::CharField>
field_texts(std::array<io::CharField, kSlots> &items, int nvar) {
  for (int j = 1; j <= nvar; ++j)
    items[j - 1] = field_text(j);
  return std::span<const io::CharField>(items.data(),
                                        static_cast<std::size_t>(nvar));
}

// Converts field j of the current record into its VALUE; false when its
// text is not valid under its conversion format. A blank numeric field gets
// its missing code instead and counts as a missing field; a character field
// is always converted.
bool convert_field(int j, const FieldConversions& conversions, DataCounts& counts) {
  if (static_cast<FieldType>(field_.ftype[j - 1]) != FieldType::character &&
      all_blank(field_text(j))) {
    field_.value[j - 1] = field_.missv[j - 1];
    ++counts.missing_fields;
    return true;
  }
  return conversions.convert(j);
}

// A file that ends inside a record spanning several lines: the lines read
// are counted as a record, reported, and not used.
void report_incomplete_record(int udata, int uterse, DataCounts &counts) {
  ++counts.records;
  ++counts.incomplete;
  io::write_list(uterse, "** DATA FILE " + io::unit_file_name(udata) + " ENDS INSIDE RECORD " +
                             std::to_string(counts.records) +
                             ": THE RECORD IS INCOMPLETE AND NOT USED **");
}

// The count summary; the lines of incomplete records and of values equal to
// the missing-value code only when there are some.
void write_count_summary(int uterse, const DataCounts &counts) {
  constexpr std::string_view kHead =
      "(/,/,1X,'TOTAL INPUT RECORDS         =',I7,/,10X,'REJECTED BY:',/,10X,"
      "'    BLANK CHECK    =',I7,/,10X,'    TRANSFORMATION =',I7,/,10X,";
  constexpr std::string_view kIncomplete = "'    INCOMPLETE     =',I7,/,10X,";
  constexpr std::string_view kMissing = "'MISSING FIELDS     =',I7,/,10X,";
  constexpr std::string_view kMissingCode =
      "'  EQUAL TO 999     =',I7,'  (THE MISSING-VALUE CODE: TAKEN AS MISSING)',/,10X,";
  constexpr std::string_view kTail = "'PROCESSED RECORDS  =',I7)";
  const bool incomplete = counts.incomplete != 0;
  const bool code = counts.equal_to_missing_code != 0;
  const std::string format = std::string(kHead) + (incomplete ? std::string(kIncomplete) : "") +
                             std::string(kMissing) + (code ? std::string(kMissingCode) : "") +
                             std::string(kTail);
  std::vector<int> values{counts.records, counts.blank_check, counts.transformation};
  if (incomplete) values.push_back(counts.incomplete);
  values.push_back(counts.missing_fields);
  if (code) values.push_back(counts.equal_to_missing_code);
  values.push_back(counts.processed);
  io::write(uterse, format, values);
}

// Numeric fields of the record just read whose value equals their missing
// code, less the `blank` ones given it and field `text_id` (0: none), an ID
// present as text.
int equal_to_missing_code(int nvar, int blank, int text_id) {
  int equal = 0;
  for (int j = 1; j <= nvar; ++j)
    if (j != text_id && static_cast<FieldType>(field_.ftype[j - 1]) != FieldType::character &&
        field_.value[j - 1] == field_.missv[j - 1])
      ++equal;
  return equal - blank;
}

// Values that read as the missing-value code are taken as missing, which a
// user who coded a real value so would not know: the console says so.
void warn_missing_code(const DataCounts &counts) {
  if (counts.equal_to_missing_code == 0) return;
  host::message("LOOMKIN: " + std::to_string(counts.equal_to_missing_code) +
                " VALUES EQUAL TO THE MISSING-VALUE CODE 999 WERE TAKEN AS MISSING "
                "(SEE THE COUNT SUMMARY)");
}

// How a file in fixed columns is read: its records through `records` where
// that reader takes the file, else through libf2c; its fields converted by
// `conversions`.
struct FixedColumns {
  std::optional<io::FixedRecordReader> records;
  FieldConversions conversions;
};

// Which header column of a CSV file fed each variable, under the counts.
void write_columns_read(int uterse, const std::string &columns) {
  if (!columns.empty()) io::write(uterse, "(10X,'COLUMNS READ       = ',A)", columns);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads the next record of a file in fixed columns into the table; false at
// the end of the file.
bool read_fixed_record(int udata, int uterse, std::string_view format, int nvar,
                       std::array<io::CharField, kSlots> &items, FixedColumns &fixed,
                       DataCounts &counts) {
  bool ended_inside = false;
  io::ReadOutcome read =
      fixed.records ? fixed.records->next(field_texts(items, nvar), ended_inside)
                    : io::read_record_or_error(udata, format, ended_inside, field_texts(items, nvar));
  if (read == io::ReadOutcome::end_of_file) {
    if (ended_inside) report_incomplete_record(udata, uterse, counts);
    return false;
  }
  ++counts.records;
  if (read == io::ReadOutcome::error)
    unreadable_record(udata, uterse, counts.records,
                      "THE RECORD CANNOT BE READ UNDER " + std::string(format));
  for (int j = 1; j <= nvar; ++j) {
    if (!convert_field(j, fixed.conversions, counts))
      unreadable_record(udata, uterse, counts.records,
                        "FIELD " + std::string(table_slots().name(j)) + " = '" +
                            std::string(trimmed(field_text(j))) + "' IS NOT VALID UNDER " +
                            std::string(trimmed(field_format(j))));
  }
  return true;
}

// A CSV record that cannot be used: `problem` says where in the file.
[[noreturn]] void unusable_csv(int udata, int uterse, const std::string &problem) {
  const std::string where = io::unit_file_name(udata) + ", " + printable(problem);
  io::write_list(uterse, "** ERROR IN DATA FILE " + where + " **");
  stop_with_reason(kCodingError, where, uterse);
}

// Families are runs of records with one ID: records of an earlier family's ID
// make a family of their own, which a file sorted otherwise does silently.
void warn_not_grouped(int uterse, const DataCounts &counts) {
  if (counts.not_grouped == 0) return;
  const std::string warning =
      "** WARNING: " + std::to_string(counts.not_grouped) +
      " RECORDS NOT GROUPED BY FAMILY: THEIR ID IS THAT OF AN EARLIER FAMILY (FIRST: RECORD " +
      std::to_string(counts.first_not_grouped) + ") **";
  io::write(uterse, "(/,1X,A,/,1X,A,/)", warning,
            "** A FAMILY IS A RUN OF CONSECUTIVE RECORDS WITH ONE ID: SORT THE FILE BY FAMILY **");
  host::message("LOOMKIN: " + warning.substr(3, warning.size() - 6));
}

// The counts of a pedigree's nuclear families, after the count summary, and
// the warning when persons are in several families.
void write_pedigree_summary(int uterse, const PedigreeCounts &c) {
  io::write(uterse,
            "(1X,'PERSONS IN THE PEDIGREE     =',I7,/,10X,'NUCLEAR FAMILIES FORMED        =',I7,"
            "/,10X,'PERSONS IN SEVERAL FAMILIES    =',I7,/,10X,'COUPLES WITHOUT CHILDREN       =',"
            "I7,/,10X,'PERSONS IN NO FAMILY           =',I7,/,10X,'CHILDREN WITH A PARENT UNKNOWN =',"
            "I7,/,10X,'PERSONS DROPPED                =',I7)",
            c.persons, c.families.nuclear_families, c.families.persons_in_several_families,
            c.families.couples_without_children, c.families.persons_in_no_family,
            c.families.children_one_parent_unknown, c.persons_dropped);
  if (c.families.persons_in_several_families == 0) return;
  const std::string warning =
      "** WARNING: " + std::to_string(c.families.persons_in_several_families) +
      " PERSONS ARE IN MORE THAN ONE NUCLEAR FAMILY **";
  io::write(uterse, "(/,1X,A,/,1X,A,/,1X,A,/)", warning,
            "** THE LIKELIHOOD TREATS THE FAMILIES AS INDEPENDENT: ITS STANDARD ERRORS ARE TOO **",
            "** SMALL AND ITS LIKELIHOOD-RATIO STATISTICS ARE NOT CHI-SQUARE **");
  host::message("LOOMKIN: " + warning.substr(3, warning.size() - 6) +
                ": STANDARD ERRORS ARE TOO SMALL, LIKELIHOOD RATIOS NOT CHI-SQUARE");
}

} // namespace

DataCounts readat(int udata, int uterse) {
  DataCounts counts;
  pxfamr(AssemblyMode::start, uterse);
  const int nvar = std::clamp(field_count(), 0, kSlots);
  const std::string_view format = trimmed(input_format());
  std::array<io::CharField, kSlots> items;
  std::optional<CsvReader> csv;
  std::optional<PedigreeData> pedigree;
  std::optional<FixedColumns> fixed;
  const std::string_view inside =
      format.size() >= 2 ? format.substr(1, format.size() - 2) : std::string_view();
  const std::optional<PedigreeLayout> layout = pedigree_layout(inside);
  if (format == kCsvFormat)
    csv.emplace(udata, csv_layout());
  else if (layout && format == pedigree_format(*layout))
    pedigree.emplace(udata, *layout, csv_layout());
  else
    fixed = FixedColumns{io::FixedRecordReader::open(udata, format, static_cast<std::size_t>(nvar),
                                                     kFieldTextWidth),
                         FieldConversions(nvar)};
  for (;;) {
    // Between two records the host may interrupt the run.
    if (counts.records % kRecordsPerInterruptCheck == 0) host::check_interrupt();
    // The ID of a CSV or pedigree record is told apart by its text.
    const std::string *id_text = nullptr;
    int id_field = 0;
    const int blank_before = counts.missing_fields;
    if (pedigree) {
      std::string problem;
      const PedigreeOutcome read = pedigree->next(counts.missing_fields, problem);
      if (read == PedigreeOutcome::end_of_file) break;
      if (read == PedigreeOutcome::error) unusable_csv(udata, uterse, problem);
      ++counts.records;
      id_text = pedigree->id_text();
      id_field = pedigree->id_field();
    } else if (csv) {
      std::string problem;
      const CsvOutcome read = csv->next(counts.records + 1, counts.missing_fields, problem);
      if (read == CsvOutcome::end_of_file) break;
      ++counts.records;
      if (read == CsvOutcome::error) unusable_csv(udata, uterse, problem);
      id_text = csv->id_text();
      id_field = csv->id_field();
    } else if (!read_fixed_record(udata, uterse, format, nvar, items, *fixed, counts)) {
      break;
    }
    counts.equal_to_missing_code += equal_to_missing_code(
        nvar, counts.missing_fields - blank_before, id_text ? id_field : 0);
    const double id_read = id_text ? field_.value[id_field - 1] : 0;
    if (!transform::txform(uterse)) {
      ++counts.transformation;
      continue;
    }
    // An ID a TX card has changed is its new value.
    if (id_text && !same_bits(field_.value[id_field - 1], id_read)) id_text = nullptr;
    const bool taken = assemble([&] { return pxfamr_record(uterse, id_text); }, udata, uterse,
                                counts.records, pedigree ? &*pedigree : nullptr) == 0;
    if (pedigree) pedigree->record_taken(taken);
    if (taken)
      ++counts.processed;
    else
      ++counts.blank_check;
    if (records_not_grouped() > counts.not_grouped) {
      counts.not_grouped = records_not_grouped();
      if (counts.first_not_grouped == 0) counts.first_not_grouped = counts.records;
    }
  }
  assemble([&] { return pxfamr(AssemblyMode::finish, uterse); }, udata, uterse, 0);
  write_count_summary(uterse, counts);
  if (csv) write_columns_read(uterse, csv->columns_read());
  if (pedigree) {
    counts.pedigree = PedigreeSummary{pedigree->counts(), pedigree->origins()};
    write_pedigree_summary(uterse, counts.pedigree->counts);
  }
  warn_not_grouped(uterse, counts);
  warn_missing_code(counts);
  io::flush(uterse);
  return counts;
}

} // namespace loomkin::input

extern "C" void readat_(const std::int32_t *udata, const std::int32_t *uterse) {
  loomkin::host::exported([&] { loomkin::input::readat(*udata, *uterse); });
}
