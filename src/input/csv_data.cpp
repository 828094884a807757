/*
 * Turns each record of a CSV file into values and texts in the shared variable table field_, the
 * same table the fixed form fills. CsvReader::next reads the header on its first call and settles
 * there which column feeds each variable; the later steps find their fields through those columns.
 * A record is split, compared with the header's length and converted as a whole by put_record. If
 * that fails, put_field goes over the same record field by field to name the fault. Each record
 * overwrites the one before, so the caller must use it before asking for the next.
 */
#include "input/csv_data.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "input/csv_fields.h"
#include "io/input_editing.h"
#include "io/record_io.h"
#include "transform/tx_cards.h"

namespace loomkin::input {
namespace {

constexpr std::string_view kIdName = "ID";

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper accepts only unsigned char values and EOF, so bytes above 127, negative where
           // char is signed, are cast first.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Whether `text` begins with the word `word` (any case), and the rest.
bool take_word(std::string_view& text, std::string_view word) {
  if (text.size() < word.size() || !same_name(text.substr(0, word.size()), word)) return false;
  // No blank is needed after the word: "CSV;" leaves ";" just as "CSV ;" does. On false, text
  // keeps its value.
  text = csv::trimmed(text.substr(word.size()));
  return true;
}

// A semicolon file's decimal comma: "12,5" is 12.5 ("1.234,5" stays as it
// is, and is no number).
void take_decimal_comma(std::string& text) {
  const std::size_t comma = text.find(',');
  // Only a lone comma with no point in the text is changed. "1,234,5" holds two commas and stays
  // as it is, so is_number refuses it later.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos ||
      text.find('.') != std::string::npos)
    return;
  text[comma] = '.';
}

// The header's column names for a message: "id, po, age".
std::string listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names)
    list += (list.empty() ? "" : ", ") + (name.empty() ? std::string("(EMPTY)") : name);
  return list;
}

}  // namespace

std::optional<csv::Delimiter> csv_delimiter(std::string_view format_inside) {
  std::string_view rest = csv::trimmed(format_inside);
  if (!take_word(rest, "CSV")) return std::nullopt;
  if (rest.empty()) return csv::Delimiter::detect;
  if (rest == ",") return csv::Delimiter::comma;
  if (rest == ";") return csv::Delimiter::semicolon;
  if (same_name(rest, "TAB")) return csv::Delimiter::tab;
  return std::nullopt;
}

CsvLayout& csv_layout() {
  static CsvLayout layout;
  return layout;
}

// The layout is kept by reference and must outlive the reader. Its delimiter is handed to the
// splitter here, while its column names are looked up only when the header is read.
CsvReader::CsvReader(int unit, const CsvLayout& layout)
    : layout_(layout),
      splitter_([unit](std::span<char> buffer) { return io::read_bytes(unit, buffer); },
                layout.delimiter) {}

// Needs the header in record_ and copies its names out, because next() reads the first data record
// into the same record_. A variable must match exactly one column, in any case of letters; columns
// that no variable asks for are ignored.
bool CsvReader::read_header(std::string& problem) {
  const VariableSlots slots = table_slots();
  const int nvar = field_count();
  header_.clear();
  for (const csv::Field& field : record_.fields) header_.push_back(field.text);
  // A delimiter ending the line leaves an empty last name.
  if (header_.size() > 1 && header_.back().empty() && !record_.fields.back().quoted)
    header_.pop_back();
  // Known by now even when it had to be detected, since the splitter finds it with its first
  // record.
  decimal_comma_ = splitter_.delimiter() == csv::Delimiter::semicolon;
  columns_.assign(static_cast<std::size_t>(nvar), 0);
  const std::string line = "LINE " + std::to_string(record_.line);
  for (int j = 1; j <= nvar; ++j) {
    const std::string_view variable = slots.name(j);
    if (variable == kIdName) {
      id_field_ = j;
      // Looked up once for the whole file; take_field refuses a text ID only when this is not
      // empty.
      id_card_ = transform::statement_using(j);
    }
    const std::string& mapped = layout_.columns[j - 1];
    // With AGE mapped to "years", a column named YEARS or Years feeds it; without a mapping, AGE
    // itself is looked for.
    const std::string_view column = mapped.empty() ? variable : std::string_view(mapped);
    std::vector<std::size_t> found;
    for (std::size_t c = 0; c < header_.size(); ++c)
      if (same_name(header_[c], column)) found.push_back(c);
    if (found.size() == 1) {
      columns_[j - 1] = found.front();
      continue;
    }
    const std::string asked = std::string(column) + (mapped.empty() ? "" : " (FOR " + std::string(variable) + ")");
    if (found.size() > 1) {
      problem = line + " (THE HEADER): MORE THAN ONE COLUMN IS NAMED " + asked + " (COLUMNS " +
                std::to_string(found[0] + 1) + " AND " + std::to_string(found[1] + 1) + ")";
      return false;
    }
    // Tested only after a name was not found, so a header with a column named 2020 is accepted as
    // long as each variable has its column.
    const bool holds_numbers = std::any_of(header_.begin(), header_.end(), [](const std::string& name) {
      return csv::is_number(name);
    });
    if (holds_numbers) {
      std::string first;
      for (const std::string& name : header_) first += (first.empty() ? "" : ",") + name;
      problem = line + " IS NOT A HEADER: IT HOLDS NUMBERS (" + csv::shown(first) +
                "); THE FIRST LINE OF A CSV FILE MUST NAME ITS COLUMNS";
      return false;
    }
    problem = line + " (THE HEADER): NO COLUMN IS NAMED " + asked + "; THE COLUMNS ARE: " +
              listed(header_);
    return false;
  }
  return true;
}

bool CsvReader::fits_header(std::string& problem) const {
  // A record that passes has at least as many fields as the header, so the indexes in columns_ are
  // valid for it in field_of.
  const std::size_t count = record_.fields.size();
  const std::size_t expected = header_.size();
  if (count == expected) return true;
  // A delimiter ending the line leaves an empty last field.
  if (count == expected + 1 && record_.fields.back().text.empty() && !record_.fields.back().quoted)
    return true;
  problem = std::to_string(count) + " FIELD" +
            (count == 1 ? "" : "S") + " WHERE THE HEADER HAS " + std::to_string(expected) +
            " COLUMNS (" + std::string(csv::delimiter_name(splitter_.delimiter())) +
            "-SEPARATED)";
  return false;
}

bool CsvReader::take_field(
    int j, std::string_view text, int& missing_fields, bool& to_convert, std::string& problem) {
  to_convert = false;
  std::span<char, kFieldTextWidth> ftext = field_text(j);
  std::fill(ftext.begin(), ftext.end(), ' ');
  // The table's text has a fixed width: a shorter text is padded with blanks and a longer one is
  // cut. Conversion works on the full text, not on this copy.
  std::copy_n(text.begin(), std::min(text.size(), ftext.size()), ftext.begin());
  double& value = field_.value[j - 1];
  const bool missing = csv::is_missing(text);
  if (j == id_field_) {
    // Told apart by its text; its value is its number, for TX cards.
    id_present_ = !missing;
    // Kept uncut, so long IDs that agree over the width of the table's text still differ. A
    // missing ID leaves the previous text here, which id_text() hides through id_present_.
    if (id_present_) id_text_.assign(text);
    if (missing || !csv::is_number(text)) {
      if (!missing && !id_card_.empty()) {
        problem = "THE ID " + csv::shown(text) + " IS TEXT, BUT THE CARD '" + id_card_ +
                  "' USES ID: A TX CARD CAN USE ONLY AN ID THAT IS A NUMBER";
        return false;
      }
      // An ID such as "F12A" takes the missing code as its value but is not counted as missing.
      // readat also leaves it out of its count of values equal to that code.
      value = field_.missv[j - 1];
      missing_fields += missing ? 1 : 0;
      return true;
    }
  } else if (missing) {
    value = field_.missv[j - 1];
    ++missing_fields;
    return true;
  }
  if (!csv::is_number(text)) {
    problem = csv::shown(text) + " IS NOT A NUMBER";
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
  // For "12.5" the format is (F4.0): a point in the text overrides the .0, and "125" under (F3.0)
  // is 125.
  if (io::read_internal(text, format, field_.value[j - 1]) != io::ReadOutcome::record) {
    problem = csv::shown(text) + " CANNOT BE CONVERTED TO A NUMBER";
    return false;
  }
  return true;
}

std::string_view CsvReader::field_of(int j) const {
  return record_.fields[columns_[j - 1]].text;
}

// The record's numbers edited as libf2c's F editing gives them, without a
// libf2c statement; false when one of them is left to libf2c.
bool CsvReader::edited_numbers() {
  // Results go to numbers_ and not to the table, so giving up halfway leaves no converted number
  // in VALUE.
  for (std::size_t k = 0; k < number_fields_.size(); ++k) {
    const std::optional<double> value = io::edit_f_input(field_of(number_fields_[k]), 0);
    if (!value) return false;
    numbers_[k] = *value;
  }
  return true;
}

bool CsvReader::put_record(int& missing_fields) {
  number_fields_.clear();
  std::size_t width = 1;
  // Dropped on return: next() repeats a failed record through put_field and takes the message from
  // there.
  std::string problem;
  for (int j = 1; j <= field_count(); ++j) {
    const std::string_view text = field_of(j);
    bool to_convert = false;
    if (!take_field(j, text, missing_fields, to_convert, problem)) return false;
    if (!to_convert) continue;
    number_fields_.push_back(j);
    width = std::max(width, text.size());
  }
  if (number_fields_.empty()) return true;
  const std::size_t count = number_fields_.size();
  numbers_.resize(count);
  if (edited_numbers()) {
    for (std::size_t k = 0; k < count; ++k) field_.value[number_fields_[k] - 1] = numbers_[k];
    return true;
  }
  // Blanks after a number read as nothing (an internal read's blanks are
  // null), so each field of the common width converts as its own text does.
  number_text_.assign(count * width, ' ');
  // "5" and "12.5" give a width of 4, the text "5   12.5" and the format (2F4.0), so one read
  // converts both.
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view text = field_of(number_fields_[k]);
    std::copy(text.begin(), text.end(),
              number_text_.begin() + static_cast<std::ptrdiff_t>(k * width));
  }
  // Records of one file often share count and width, so the format text is built again only when
  // either changes.
  if (count != format_count_ || width != format_width_) {
    number_format_ = "(" + std::to_string(count) + "F" + std::to_string(width) + ".0)";
    format_count_ = count;
    format_width_ = width;
  }
  if (io::read_internal(number_text_, number_format_, std::span<double>(numbers_)) !=
      io::ReadOutcome::record)
    return false;
  for (std::size_t k = 0; k < count; ++k) field_.value[number_fields_[k] - 1] = numbers_[k];
  return true;
}

CsvOutcome CsvReader::next(int record, int& missing_fields, std::string& problem) {
  if (!started_) {
    started_ = true;
    // A fault here is passed on as the splitter words it, with no record number, and a file
    // without any record is simply at its end.
    const csv::Outcome header = splitter_.next(record_, problem);
    if (header != csv::Outcome::record)
      return header == csv::Outcome::error ? CsvOutcome::error : CsvOutcome::end_of_file;
    if (!read_header(problem)) return CsvOutcome::error;
  }
  const csv::Outcome read = splitter_.next(record_, problem);
  if (read != csv::Outcome::record)
    return read == csv::Outcome::error ? CsvOutcome::error : CsvOutcome::end_of_file;
  const std::string where = "RECORD " + std::to_string(record) + " (";
  if (!fits_header(problem)) {
    problem = where + "LINE " + std::to_string(record_.line) + "): " + problem;
    return CsvOutcome::error;
  }
  // Done in the record itself before any field is stored, so FTEXT and the messages show the point
  // too. The ID is skipped because it is compared as text.
  if (decimal_comma_)
    for (int j = 1; j <= field_count(); ++j)
      if (j != id_field_) take_decimal_comma(record_.fields[columns_[j - 1]].text);
  // put_record may have counted missing fields before it failed. put_field starts again at field
  // 1, so without going back to this count they would be counted twice.
  const int missing_before = missing_fields;
  if (put_record(missing_fields)) return CsvOutcome::record;
  missing_fields = missing_before;
  const VariableSlots slots = table_slots();
  for (int j = 1; j <= field_count(); ++j) {
    const std::size_t column = columns_[j - 1];
    if (!put_field(j, field_of(j), missing_fields, problem)) {
      problem = where + "LINE " + std::to_string(record_.fields[column].line) + "), COLUMN " +
                std::to_string(column + 1) + " (" + std::string(slots.name(j)) + "): " + problem;
      return CsvOutcome::error;
    }
  }
  return CsvOutcome::record;
}

std::string CsvReader::columns_read() const {
  // Before the header is read columns_ is empty and must not be indexed.
  if (!started_ || header_.empty()) return {};
  const VariableSlots slots = table_slots();
  std::string text;
  for (int j = 1; j <= field_count(); ++j) {
    const std::size_t column = columns_[j - 1];
    text += (j > 1 ? ", " : "") + std::string(slots.name(j)) + " <- " + header_[column] + " (" +
            std::to_string(column + 1) + ")";
  }
  return text;
}

}  // namespace loomkin::input
