/*
 * Fills the variable table from a CSV file, one record per call of next(). The first call also
 * fixes which column feeds each field, and the first non-missing ID fixes whether IDs are numbers
 * or text; both hold for every later record. A record is read into field texts, then put_record
 * converts all its numbers in one internal read. When that fails, next() goes over the same texts
 * again with put_field, which is slower but can name the field at fault.
 */
#include "input/csv_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "input/csv_fields.h"
#include "input/variable_table.h"
#include "io/record_io.h"

namespace loomkin::input {
namespace {

constexpr std::size_t kMaxIdCharacters = 6;  // what a value's bytes hold, as for an A field
constexpr std::string_view kIdName = "ID";

// The sizes are compared first, since std::equal with three iterators would run past a shorter b.
// The casts matter because toupper is undefined for a negative char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

bool names_csv(std::string_view format_inside) {
  return same_name(csv::trimmed(format_inside), "CSV");
}

// `fields` must come in empty, since split_line appends to it. A false return with `failed` unset
// means a normal end of file.
bool CsvReader::read_fields(std::vector<std::string>& fields, std::string& problem, bool& failed) {
  bool in_quotes = false;
  for (;;) {
    bool cut = false;
    const io::ReadOutcome read = io::read_line_or_error(unit_, line_text_, kLineWidth, cut);
    if (read == io::ReadOutcome::end_of_file) {
      if (!in_quotes) return false;
      problem = "THE FILE ENDS INSIDE A QUOTED FIELD OF THE RECORD ON LINE " +
                std::to_string(record_line_);
      failed = true;
      return false;
    }
    // Counted before the error check, so that the message names the line that failed.
    ++line_;
    if (read == io::ReadOutcome::error || cut) {
      problem = "LINE " + std::to_string(line_) +
                (cut ? " IS LONGER THAN " + std::to_string(kLineWidth) + " CHARACTERS"
                     : " CANNOT BE READ");
      failed = true;
      return false;
    }
    std::string_view line(line_text_);
    // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an
    // empty line.
    line = line.substr(0, line.find_last_not_of(' ') + 1);
    if (!in_quotes) {
      // Skipped outside quotes only: inside a quoted field a blank line is part of the text.
      if (csv::trimmed(line).empty()) continue;
      record_line_ = line_;
    }
    csv::split_line(line, fields, in_quotes);
    if (!in_quotes) return true;
  }
}

bool CsvReader::set_columns(const std::vector<std::string>& first,
                            bool& is_header,
                            std::string& problem) {
  const VariableSlots slots = table_slots();
  const int nvar = field_count();
  // With several fields named ID the last one is taken.
  for (int j = 1; j <= nvar; ++j)
    if (slots.name(j) == kIdName) id_field_ = j;
  // A data record holds numbers and missing values, a text ID aside.
  is_header = false;
  for (std::size_t c = 0; c < first.size(); ++c) {
    // Without a header the ID sits at its card position, so a text there proves nothing. With
    // fields ID, PO, PH the record "A1,1,2.5" is data, while "ID,PO,PH" is a header because of PO
    // and PH.
    const bool id_column = id_field_ > 0 && c == static_cast<std::size_t>(id_field_ - 1);
    if (!id_column && !csv::is_missing(first[c]) && !csv::is_number(first[c])) is_header = true;
  }
  columns_.assign(static_cast<std::size_t>(nvar), 0);
  for (int j = 1; j <= nvar; ++j) {
    if (!is_header) {
      columns_[j - 1] = static_cast<std::size_t>(j - 1);
      continue;
    }
    const std::string_view name = slots.name(j);
    int found = 0;
    for (std::size_t c = 0; c < first.size(); ++c) {
      if (!same_name(csv::trimmed(first[c]), name)) continue;
      columns_[j - 1] = c;
      ++found;
    }
    // Each field needs exactly one matching column. Header columns that match no field are
    // ignored.
    if (found != 1) {
      problem = "LINE " + std::to_string(record_line_) + " (THE HEADER): " +
                (found == 0 ? "NO COLUMN IS NAMED " : "MORE THAN ONE COLUMN IS NAMED ") +
                std::string(name);
      return false;
    }
  }
  return true;
}

bool CsvReader::take_field(
    int j, std::string_view text, int& missing_fields, bool& to_convert, std::string& problem) {
  to_convert = false;
  // The stored text is cut or blank-filled to the field's width; numbers are converted from the
  // full text, not from this copy.
  std::span<char, kFieldTextWidth> ftext = field_text(j);
  std::fill(ftext.begin(), ftext.end(), ' ');
  std::copy_n(text.begin(), std::min(text.size(), ftext.size()), ftext.begin());
  double& value = field_.value[j - 1];
  // Tested before the ID rules, so a missing ID leaves the kind of ID undecided for a later
  // record.
  if (csv::is_missing(text)) {
    value = field_.missv[j - 1];
    ++missing_fields;
    return true;
  }
  if (j == id_field_) {
    // Decided once. The type change makes family assembly compare IDs byte by byte; in a file of
    // text IDs a later "12" is also kept as text.
    if (id_kind_ == IdKind::unknown) {
      id_kind_ = csv::is_number(text) ? IdKind::number : IdKind::text;
      if (id_kind_ == IdKind::text)
        field_.ftype[j - 1] = static_cast<std::int32_t>(FieldType::character);
    }
    if (id_kind_ == IdKind::text) {
      // This limit also keeps the memcpy below inside the bytes of `value`.
      if (text.size() > kMaxIdCharacters) {
        problem = "THE ID " + quoted(text) + " HAS MORE THAN " + std::to_string(kMaxIdCharacters) +
                  " CHARACTERS";
        return false;
      }
      char bytes[sizeof value];
      std::memset(bytes, ' ', sizeof bytes);
      std::memcpy(bytes, text.data(), text.size());
      std::memcpy(&value, bytes, sizeof value);
      return true;
    }
    if (!csv::is_number(text)) {
      problem = "THE ID " + quoted(text) + " IS NOT A NUMBER, AS THE FILE'S FIRST ID IS";
      return false;
    }
  }
  if (!csv::is_number(text)) {
    problem = quoted(text) + " IS NOT A NUMBER";
    return false;
  }
  to_convert = true;
  return true;
}

bool CsvReader::put_field(int j, std::string_view text, int& missing_fields, std::string& problem) {
  bool to_convert = false;
  if (!take_field(j, text, missing_fields, to_convert, problem)) return false;
  if (!to_convert) return true;
  // The conversion of the fixed form's F fields, so that both forms give the
  // same values.
  const std::string format = "(F" + std::to_string(text.size()) + ".0)";
  // The width is the text's own length, so "-1.5" is read under (F4.0). A decimal point in the
  // text overrides the .0, and "12" without one reads as 12.
  if (io::read_internal(text, format, field_.value[j - 1]) != io::ReadOutcome::record) {
    problem = quoted(text) + " CANNOT BE CONVERTED TO A NUMBER";
    return false;
  }
  return true;
}

std::string_view CsvReader::field_of(const std::vector<std::string>& fields, int j) const {
  const std::size_t column = columns_[j - 1];
  // A record shorter than the column map gives empty text, which then counts as missing. The view
  // points into `fields`, which must outlive it.
  return column < fields.size() ? csv::trimmed(fields[column]) : "";
}

bool CsvReader::put_record(const std::vector<std::string>& fields, int& missing_fields) {
  number_fields_.clear();
  std::size_t width = 1;
  std::string problem;
  for (int j = 1; j <= field_count(); ++j) {
    const std::string_view text = field_of(fields, j);
    bool to_convert = false;
    if (!take_field(j, text, missing_fields, to_convert, problem)) return false;
    if (!to_convert) continue;
    number_fields_.push_back(j);
    width = std::max(width, text.size());
  }
  if (number_fields_.empty()) return true;
  // Blanks after a number read as nothing (an internal read's blanks are
  // null), so each field of the common width converts as its own text does.
  const std::size_t count = number_fields_.size();
  // For "1.5", "12" and "-3" the count and the width are both 3: the text becomes "1.512 -3 ",
  // read under (3F3.0).
  number_text_.assign(count * width, ' ');
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view text = field_of(fields, number_fields_[k]);
    std::copy(text.begin(), text.end(),
              number_text_.begin() + static_cast<std::ptrdiff_t>(k * width));
  }
  // The format is rebuilt only on a change of shape. The initial zeros match no record, as count
  // is at least 1 here.
  if (count != format_count_ || width != format_width_) {
    number_format_ = "(" + std::to_string(count) + "F" + std::to_string(width) + ".0)";
    format_count_ = count;
    format_width_ = width;
  }
  numbers_.resize(count);
  if (io::read_internal(number_text_, number_format_, std::span<double>(numbers_)) !=
      io::ReadOutcome::record)
    return false;
  for (std::size_t k = 0; k < count; ++k) field_.value[number_fields_[k] - 1] = numbers_[k];
  return true;
}

CsvOutcome CsvReader::next(int record, int& missing_fields, std::string& problem) {
  std::vector<std::string> fields;
  bool failed = false;
  if (!started_) {
    started_ = true;
    if (!read_fields(fields, problem, failed))
      return failed ? CsvOutcome::error : CsvOutcome::end_of_file;
    bool is_header = false;
    if (!set_columns(fields, is_header, problem)) return CsvOutcome::error;
    // A header is used up here, so the next read fetches the first data record. Without a header
    // the fields stay and are taken as data.
    if (is_header) fields.clear();
  }
  // True on every later call too. A record that was read has at least one field, so empty means
  // none is in hand.
  if (fields.empty() && !read_fields(fields, problem, failed))
    return failed ? CsvOutcome::error : CsvOutcome::end_of_file;
  const int missing_before = missing_fields;
  if (put_record(fields, missing_fields)) return CsvOutcome::record;
  // put_record may have counted missing fields before it failed; without the reset the second pass
  // would count them twice.
  missing_fields = missing_before;
  const VariableSlots slots = table_slots();
  for (int j = 1; j <= field_count(); ++j) {
    const std::size_t column = columns_[j - 1];
    if (!put_field(j, field_of(fields, j), missing_fields, problem)) {
      problem = "RECORD " + std::to_string(record) + " (LINE " + std::to_string(record_line_) +
                "), COLUMN " + std::to_string(column + 1) + " (" + std::string(slots.name(j)) +
                "): " + problem;
      return CsvOutcome::error;
    }
  }
  return CsvOutcome::record;
}

}  // namespace loomkin::input
