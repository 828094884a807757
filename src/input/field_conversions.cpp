/*
 * Turns a field's text into its value in the shared variable table by one of two routes: plain
 * (Fw.d) and (Aw) formats are edited directly, and whatever that does not settle goes through an
 * internal read. The constructor parses the table's formats once, so they must be in place before
 * it runs; convert() then looks up the parsed form for each field.
 */
#include "input/field_conversions.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "io/input_editing.h"
#include "io/record_io.h"

namespace loomkin::input {
namespace {

std::string_view without_trailing_blanks(std::span<const char> text) {
  std::string_view s(text.data(), text.size());
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// A number of at most two digits at the front of `text`, moved past it.
bool small_number(std::string_view& text, int& number) {
  // Of "123" only "12" is taken; the "3" left over fails the caller's next test, which sends the
  // format to the internal read.
  const char* last = text.data() + std::min<std::size_t>(text.size(), 2);
  const auto [end, error] = std::from_chars(text.data(), last, number);
  if (error != std::errc() || number < 0) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

FieldConversions::FieldConversions(int nvar) {
  for (int j = 1; j <= std::min(nvar, kSlots); ++j) {
    std::string format;
    for (char c : field_format(j))
      if (c != ' ') format.push_back(c);
    // "(Fw.d)" or "(Aw)", w no wider than the field text
    if (format.size() < 4 || format.front() != '(' || format.back() != ')') continue;
    // "(F8.3)" gives "8.3" here, then width 8 and decimals 3; "(A6)" gives "6".
    std::string_view inside = std::string_view(format).substr(2, format.size() - 3);
    Conversion c;
    if (!small_number(inside, c.width) || c.width < 1 || c.width > kFieldTextWidth) continue;
    const bool character = static_cast<FieldType>(field_.ftype[j - 1]) == FieldType::character;
    // Integer fields pass here as well, since the FM card writes I5 as "(F5.0)".
    if (format[1] == 'F' && !character && !inside.empty() && inside.front() == '.') {
      inside.remove_prefix(1);
      if (!small_number(inside, c.decimals) || !inside.empty()) continue;
      c.edit = Edit::real;
    } else if (format[1] == 'A' && character && inside.empty()) {
      c.edit = Edit::character;
    } else {
      continue;
    }
    // Reached only by a fully parsed format; the others keep the default entry, which means the
    // internal read.
    conversions_[j - 1] = c;
  }
}

bool FieldConversions::convert(int j) const {
  const std::span<char, kFieldTextWidth> text = field_text(j);
  const std::string_view record(text.data(), text.size());
  double& value = field_.value[j - 1];
  const Conversion& c = conversions_[j - 1];
  // A character value: up to six characters, left-justified and blank-filled
  // in the value's bytes.
  io::CharField bytes(reinterpret_cast<char*>(&value), sizeof value);
  const std::string_view field = record.substr(0, static_cast<std::size_t>(c.width));
  if (c.edit == Edit::real) {
    if (const std::optional<double> edited = io::edit_f_input(field, c.decimals)) {
      value = *edited;
      return true;
    }
  } else if (c.edit == Edit::character && io::edit_a_input(field, bytes)) {
    return true;
  }
  // A text refused by the direct editing also arrives here, so a failure there is not yet an
  // invalid field.
  const std::string_view format = without_trailing_blanks(field_format(j));
  if (static_cast<FieldType>(field_.ftype[j - 1]) == FieldType::character)
    return io::read_internal(record, format, bytes) == io::ReadOutcome::record;
  return io::read_internal(record, format, value) == io::ReadOutcome::record;
}

}  // namespace loomkin::input
