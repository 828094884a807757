/*
 * Decides from the text alone whether a CSV field is missing or a number, ignoring blanks and tabs
 * around it; nothing is converted here.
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

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A text of blanks only must return here, because substr would throw at npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_missing(std::string_view field) {
  field = trimmed(field);
  return field.empty() || field == "NA" || field == ".";
}

bool is_number(std::string_view field) {
  field = trimmed(field);
  std::size_t k = 0;
  skip_sign(field, k);
  // Digits on both sides of the point are added up, so "5." and ".5" pass with one each, while "."
  // and "+" have none and fail.
  int mantissa = digits(field, k);
  if (k < field.size() && field[k] == '.') {
    ++k;
    mantissa += digits(field, k);
  }
  if (mantissa == 0) return false;
  if (k < field.size() && std::toupper(static_cast<unsigned char>(field[k])) != 'E' &&
      std::toupper(static_cast<unsigned char>(field[k])) != 'D')
    return false;
  if (k < field.size()) {
    ++k;
    skip_sign(field, k);
    // libf2c's conversion overflows an integer on a longer exponent.
    const int exponent = digits(field, k);
    if (exponent == 0 || exponent > kMaxExponentDigits) return false;
  }
  // Anything left over makes it no number: "1.5E-3" is used up, "1.5E-3X" is not.
  return k == field.size();
}

}  // namespace loomkin::input::csv
