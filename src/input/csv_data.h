// Data records of a CSV file (FM (CSV) NAME ...): each FM name is matched to
// a column of the header record by name, or taken in card order without a
// header, and every record's fields go into the variable table as the fixed
// form's fields do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loomkin::input {

// The blank-check format and conversion format the FM card gives a CSV file.
inline constexpr std::string_view kCsvFormat = "(CSV)";

// Whether the text between an FM card's parentheses asks for CSV (any case,
// blanks around it).
bool names_csv(std::string_view format_inside);

enum class CsvOutcome { record, end_of_file, error };

class CsvReader {
 public:
  explicit CsvReader(int unit) : unit_(unit) {}

  // Reads the next data record (blank lines are skipped) into VALUE and
  // FTEXT of fields 1..NVAR: a missing field (empty, NA, ".") gets its
  // missing code and is counted in `missing_fields`; the ID is text when the
  // file's first ID is not a number. On error `problem` says where (record
  // `record`, its line and column) and what is wrong.
  CsvOutcome next(int record, int& missing_fields, std::string& problem);

 private:
  enum class IdKind { unknown, number, text };

  // The fields of the next record, which may span lines inside quotes; false
  // at the end of the file.
  bool read_fields(std::vector<std::string>& fields, std::string& problem, bool& failed);
  // Takes the first record as the header or as data; false on a problem.
  bool set_columns(const std::vector<std::string>& first, bool& is_header, std::string& problem);
  // Stores field j's text and, for a missing field or a text ID, its value;
  // `to_convert` tells that the field is a number still to be converted.
  bool take_field(
      int j, std::string_view text, int& missing_fields, bool& to_convert, std::string& problem);
  bool put_field(int j, std::string_view text, int& missing_fields, std::string& problem);
  // Takes every field of the record and converts its numbers in one internal
  // read; false on any problem, which put_field, field by field, then names.
  bool put_record(const std::vector<std::string>& fields, int& missing_fields);
  std::string_view field_of(const std::vector<std::string>& fields, int j) const;

  static constexpr std::size_t kLineWidth = 4096;

  int unit_;
  std::string line_text_;
  int line_ = 0;         // lines read
  int record_line_ = 0;  // the line the current record starts on
  bool started_ = false;
  std::vector<std::size_t> columns_;  // 0-based column of field j at j - 1
  int id_field_ = 0;                  // the field named ID, 0 when none
  IdKind id_kind_ = IdKind::unknown;
  // The record's numbers, laid into fields of one width for put_record's read.
  std::vector<int> number_fields_;  // their field numbers
  std::vector<double> numbers_;
  std::string number_text_;
  std::string number_format_;
  std::size_t format_count_ = 0;  // the count and width number_format_ is for
  std::size_t format_width_ = 0;
};

}  // namespace loomkin::input
