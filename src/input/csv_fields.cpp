/*
 * Splits CSV lines character by character and classifies the resulting texts. The quote state and
 * the last field carry over between calls of split_line, so a quoted field can continue on the
 * next line.
 */
#include "input/csv_fields.h"

#include <cctype>

namespace loomkin::input::csv {
namespace {

constexpr int kMaxExponentDigits = 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves k past the digits at k; the number of digits passed.
int digits(std::string_view text, std::size_t& k) {
  const std::size_t start = k;
  while (k < text.size() && is_digit(text[k])) ++k;
  return static_cast<int>(k - start);
}

void skip_sign(std::string_view text, std::size_t& k) {
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
}

}  // namespace

void split_line(std::string_view line, std::vector<std::string>& fields, bool& in_quotes) {
  // Left in place, the carriage return would make the last field of "1,2\r" fail is_number.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (in_quotes)
    fields.back() += '\n';
  else
    fields.emplace_back();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Fetched anew for each character, since emplace_back may move the fields.
    std::string& field = fields.back();
    if (in_quotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        // Text after the closing quote still joins the field: "a"b gives ab.
        in_quotes = false;
      }
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '"' && trimmed(field).empty()) {
      // Drops blanks before the opening quote. A quote after other text is kept as a plain
      // character.
      field.clear();
      in_quotes = true;
    } else {
      field += c;
    }
  }
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_missing(std::string_view field) {
  field = trimmed(field);
  // Case matters: "na" is not missing.
  return field.empty() || field == "NA" || field == ".";
}

bool is_number(std::string_view field) {
  field = trimmed(field);
  std::size_t k = 0;
  skip_sign(field, k);
  int mantissa = digits(field, k);
  if (k < field.size() && field[k] == '.') {
    ++k;
    mantissa += digits(field, k);
  }
  // Digits on both sides of the point are summed, so "5." and ".5" pass while "." and "+" fail.
  if (mantissa == 0) return false;
  if (k < field.size() && std::toupper(static_cast<unsigned char>(field[k])) != 'E' &&
      std::toupper(static_cast<unsigned char>(field[k])) != 'D')
    return false;
  if (k < field.size()) {
    ++k;
    skip_sign(field, k);
    // libf2c's conversion overflows an integer on a longer exponent.
    const int exponent = digits(field, k);
    // "1E" and "1E10000" are refused, "1E-05" passes.
    if (exponent == 0 || exponent > kMaxExponentDigits) return false;
  }
  // Anything left over, as in "1E5x", makes the text no number.
  return k == field.size();
}

}  // namespace loomkin::input::csv
