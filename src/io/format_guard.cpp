#include "io/format_guard.h"

#include <string>

namespace loomkin::io::detail {
namespace {

// libf2c's table holds 300 entries; its repeat and return stacks hold ten, and
// each group level takes one of each plus one for the descriptor inside it.
constexpr int kMaxEntries = 299;
constexpr int kMaxDepth = 8;
// Longer digit runs would overflow libf2c's int counts and widths.
constexpr int kMaxDigits = 5;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// libf2c also takes the control character 2 for a quote.
bool is_quote(char c) { return c == '\'' || c == '"' || c == '\2'; }

// An upper bound of the table entries libf2c makes for one character outside
// literals: a data descriptor makes a repeat entry and itself, a group a repeat
// entry and a return entry, a ")" one jump; separators make none.
int entries_for(char c) {
  switch (c) {
    case ',':
    case '.':
    case '+':
    case '-':
      return 0;
    case ')':
    case '/':
    case ':':
    case '$':
      return 1;
    default:
      return 2;
  }
}

// The position of the quote closing the literal opened at `open` (a doubled
// quote stands for one), or npos.
std::size_t literal_end(std::string_view format, std::size_t open) {
  const char quote = format[open];
  for (std::size_t i = open + 1; i < format.size(); ++i) {
    if (format[i] != quote) continue;
    if (i + 1 < format.size() && format[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the letter `c`, after the letter `before` (or 0), begins a data
// descriptor: I F E D G A L O Z, but not the Z of BZ nor the L of TL.
bool starts_data_descriptor(char c, char before) {
  switch (upper(c)) {
    case 'I':
    case 'F':
    case 'E':
    case 'D':
    case 'G':
    case 'A':
    case 'O':
      return true;
    case 'Z':
      return before != 'B';
    case 'L':
      return before != 'T';
    default:
      return false;
  }
}

}  // namespace

FormatProblem check_format(std::string_view format, bool one_record) {
  if (format.size() > kMaxFormatLength) return FormatProblem::too_long;
  int entries = 0;
  int depth = 0;
  int digits = 0;
  std::size_t number = 0;
  // libf2c repeats the FORMAT from its last group at the outer level (or from
  // its start) when items remain; it loops for ever on a part without data
  // descriptors, so a FORMAT with data descriptors needs one in that part.
  bool data_anywhere = false;
  bool data_in_repeated_part = false;
  bool ended = false;  // past the parenthesis that closes the FORMAT
  char letter_before = 0;
  // libf2c takes a data descriptor of width 0 for one that transfers no item,
  // which also makes it loop for ever; the width must not be 0.
  bool width_follows = false;
  bool position_follows = false;
  // A repeat count stands where a descriptor or a group may begin. libf2c
  // transfers nothing under a data descriptor repeated 0 times, so a part
  // repeated for further items with only such descriptors loops for ever;
  // a count must not be 0.
  bool count_may_follow = true;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == ' ') continue;  // blanks do not end a number in the FORMAT notation
    if (is_digit(c)) {
      if (++digits > kMaxDigits) return FormatProblem::too_complicated;
      number = number * 10 + static_cast<std::size_t>(c - '0');
      continue;
    }
    const bool counted = digits > 0;
    const std::size_t count = number;
    digits = 0;
    number = 0;
    if (width_follows && counted && count == 0) return FormatProblem::unparsable;
    width_follows = !ended && depth > 0 && starts_data_descriptor(c, letter_before);
    if (count_may_follow && counted && count == 0 && (width_follows || (c == '(' && !ended)))
      return FormatProblem::unparsable;
    if (width_follows) {
      data_anywhere = true;
      data_in_repeated_part = true;
    }
    // A position (T, TL, TR) counts from 1: libf2c takes T0 for a column
    // before the record.
    if (position_follows && counted && count == 0) return FormatProblem::unparsable;
    const char letter = is_letter(c) ? upper(c) : 0;
    position_follows = !ended && (letter == 'T' || (position_follows && !counted &&
                                                    (letter == 'L' || letter == 'R')));
    // after a descriptor's letter, a point or a sign a number is a width,
    // decimals, a position or a scale factor
    count_may_follow = !width_follows && !position_follows && c != '.' && c != '-' && c != '+';
    if (letter == 'B' && !ended) {
      // libf2c takes the character after a B for the N or Z of BN or BZ,
      // whatever it is, and so would read "BBZ4" as BN followed by Z4.
      const char next = i + 1 < format.size() ? upper(format[i + 1]) : 0;
      if (next != 'N' && next != 'Z') return FormatProblem::unparsable;
      entries += 1;
      letter_before = upper(format[++i]);
      continue;
    }
    if (is_quote(c)) {
      i = literal_end(format, i);
      if (i == std::string_view::npos) return FormatProblem::unparsable;
    } else if ((c == 'H' || c == 'h') && counted) {
      if (count > format.size() - i - 1) return FormatProblem::unparsable;
      i += count;
    } else if (c == '(') {
      if (depth == 1 && !ended) data_in_repeated_part = false;
      if (++depth > kMaxDepth) return FormatProblem::too_complicated;
    } else if (c == ')') {
      if (depth > 0 && --depth == 0) ended = true;
    } else if (c == '/' && one_record) {
      return FormatProblem::second_record;
    }
    letter_before = letter;
    entries += entries_for(c);
    if (entries > kMaxEntries) return FormatProblem::too_complicated;
  }
  if ((width_follows || position_follows) && digits > 0 && number == 0)
    return FormatProblem::unparsable;
  if (data_anywhere && !data_in_repeated_part) return FormatProblem::repeats_no_data;
  return FormatProblem::none;
}

std::string format_problem_text(FormatProblem problem) {
  switch (problem) {
    case FormatProblem::none:
      return "";
    case FormatProblem::too_long:
      return "FORMAT longer than " + std::to_string(kMaxFormatLength) + " characters";
    case FormatProblem::too_complicated:
      return "FORMAT too complicated";
    case FormatProblem::unparsable:
      return "error in format";
    case FormatProblem::second_record:
      return "FORMAT starts a second record of an internal file";
    case FormatProblem::repeats_no_data:
      return "FORMAT repeats a part without data descriptors";
  }
  return "";
}

}  // namespace loomkin::io::detail
