// Data records of a CSV file (FM (CSV) NAME ...): the first record is the
// header, each FM name is matched to the header column of its name (or the
// column the card maps it to, NAME=column), and every record's fields go into
// the variable table as the fixed form's fields do. The ID is kept as text
// too, so that families are told apart by their IDs exactly.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/csv_records.h"
#include "input/variable_table.h"

namespace loomkin::input {

// The blank-check format and conversion format the FM card gives a CSV file.
inline constexpr std::string_view kCsvFormat = "(CSV)";

// The delimiter an FM card's text between its parentheses asks for: "CSV"
// (found from the header), "CSV ,", "CSV ;" or "CSV TAB" (any case, blanks
// around the words); nullopt when the text does not ask for CSV.
std::optional<csv::Delimiter> csv_delimiter(std::string_view format_inside);

// How the FM card reads a CSV file.
struct CsvLayout {
  csv::Delimiter delimiter = csv::Delimiter::detect;
  // The header column field j is read from, at j - 1; empty: the field's name.
  std::array<std::string, kSlots> columns;
};

// The layout of the last FM (CSV) card accepted, which the data reader uses.
CsvLayout& csv_layout();

enum class CsvOutcome { record, end_of_file, error };

class CsvReader {
 public:
  // Reads the file on `unit` as `layout` says.
  CsvReader(int unit, const CsvLayout& layout);

  // Reads the next data record into VALUE and FTEXT of fields 1..NVAR: a
  // missing field (empty, NA, ".") gets its missing code and is counted in
  // `missing_fields`. The header is read before the first record. On error
  // `problem` says where (record `record`, its line and column) and what is
  // wrong.
  CsvOutcome next(int record, int& missing_fields, std::string& problem);

  // The ID of the record just read as its text; nullptr when it is missing or
  // no field is named ID.
  const std::string* id_text() const { return id_present_ ? &id_text_ : nullptr; }
  int id_field() const { return id_field_; }

  // Which header column fed each variable: "ID <- id (1), PO <- po (2), ...".
  std::string columns_read() const;

 private:
  bool read_header(std::string& problem);
  bool fits_header(std::string& problem) const;
  // Stores field j's text and, for a missing field or a text ID, its value;
  // `to_convert` tells that the field is a number still to be converted.
  bool take_field(
      int j, std::string_view text, int& missing_fields, bool& to_convert, std::string& problem);
  bool put_field(int j, std::string_view text, int& missing_fields, std::string& problem);
  // Takes every field of the record and converts its numbers in one internal
  // read; false on any problem, which put_field, field by field, then names.
  bool put_record(int& missing_fields);
  bool edited_numbers();
  std::string_view field_of(int j) const;

  const CsvLayout& layout_;
  csv::RecordSplitter splitter_;
  csv::Record record_;
  bool started_ = false;
  std::vector<std::string> header_;
  std::vector<std::size_t> columns_;  // 0-based column of field j at j - 1
  int id_field_ = 0;                  // the field named ID, 0 when none
  std::string id_card_;  // a TX card that uses the ID, which a text ID refuses
  std::string id_text_;
  bool id_present_ = false;
  bool decimal_comma_ = false;  // a semicolon file: "12,5" is 12.5
  // The record's numbers, laid into fields of one width for put_record's read.
  std::vector<int> number_fields_;  // their field numbers
  std::vector<double> numbers_;
  std::string number_text_;
  std::string number_format_;
  std::size_t format_count_ = 0;  // the count and width number_format_ is for
  std::size_t format_width_ = 0;
};

}  // namespace loomkin::input
