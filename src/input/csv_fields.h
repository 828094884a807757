// The text rules of CSV data files: splitting lines into fields (RFC 4180
// quoting), and which field texts are missing values or numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loomkin::input::csv {

// Appends the fields of one line to `fields`. `in_quotes` tells, on entry,
// that the last field of `fields` is a quoted field an earlier line left open
// (the line break then belongs to it) and, on exit, that this line leaves one
// open. A carriage return ending the line is dropped; inside quotes a comma
// is text and "" is one quotation mark.
void split_line(std::string_view line, std::vector<std::string>& fields, bool& in_quotes);

// The text without the blanks around it.
std::string_view trimmed(std::string_view text);

// An empty field, NA or "." (blanks around them aside).
bool is_missing(std::string_view field);

// A decimal number: a sign, digits with at most one decimal point (at least
// one digit), and an exponent E or D with its own sign and at most 4 digits.
bool is_number(std::string_view field);

}  // namespace loomkin::input::csv
