/*
 * Fits a number to its column width by trying ever shorter forms, taking an asterisk in the edited
 * text as the sign of overflow.
 */
#include "io/fixed_field.h"

#include <cstdio>

#include "io/record_io.h"

namespace loomkin::io {
namespace {

std::string edited(double value, int width, int decimals) {
  std::string text(static_cast<std::size_t>(width), ' ');
  write_internal(text, "(F" + std::to_string(width) + "." + std::to_string(decimals) + ")", value);
  return text;
}

bool overflows(const std::string& text) { return text.find('*') != std::string::npos; }

}  // namespace

std::string fixed_field(double value, int width, int decimals) {
  const std::string text = edited(value, width, decimals);
  if (!overflows(text) || width < 2) return text;
  // The other forms keep the field's first column blank, so that a value
  // written in one never runs into the field before it.
  const int room = width - 1;
  // At width 7 with 2 decimals, 12345.678 needs eight columns, then seven with one decimal, and
  // fits the remaining six as "12346." with none.
  for (int d = decimals - 1; d >= 0; --d) {
    const std::string shorter = edited(value, room, d);
    if (!overflows(shorter)) return " " + shorter;
  }
  char e[64];
  // Counting down makes the first fit the one with most digits: at width 6 the same value ends as
  // 1E+04 after one blank.
  for (int digits = room; digits >= 0; --digits) {
    const int length = std::snprintf(e, sizeof e, "%.*E", digits, value);
    if (length > 0 && length <= room)
      return std::string(static_cast<std::size_t>(width - length), ' ') + e;
  }
  return text;
}

std::vector<std::string> fixed_fields(std::span<const double> values, int width, int decimals) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (double v : values) texts.push_back(fixed_field(v, width, decimals));
  return texts;
}

}  // namespace loomkin::io
