// The text rules of CSV fields: which field texts are missing values or
// numbers (the records themselves come from input/csv_records.h).
#pragma once

#include <string_view>

namespace loomkin::input::csv {

// The text without the blanks around it.
std::string_view trimmed(std::string_view text);

// An empty field, NA or "." (blanks around them aside).
bool is_missing(std::string_view field);

// A decimal number: a sign, digits with at most one decimal point (at least
// one digit), and an exponent E or D with its own sign and at most 4 digits.
bool is_number(std::string_view field);

}  // namespace loomkin::input::csv
