/*
 * Replaces the parts of a report that change between runs by fixed text, so that two reports can
 * be compared as strings. Both mask_run_stamps overloads drop a form feed at the very start, then
 * pass each line to mask_run_stamps_in_line, which uses stamp_at to recognize a date by its shape
 * alone.
 */
#include "support/run_stamps.h"

#include <cstddef>

namespace loomkin::test {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// '9' a digit, 'A' a capital letter, 'h' a digit or a blank (the tens of the
// hour), anything else itself.
constexpr std::string_view kStampShape = "99-AAA-99 h9:99:99";

bool stamp_at(std::string_view line, std::size_t at) {
  // Checked first so that the loop never reads past the end of a short line.
  if (line.size() < at + kStampShape.size()) return false;
  for (std::size_t i = 0; i < kStampShape.size(); ++i) {
    const char c = line[at + i];
    const char shape = kStampShape[i];
    const bool fits = shape == '9'   ? is_digit(c)
                      : shape == 'A' ? c >= 'A' && c <= 'Z'
                      : shape == 'h' ? is_digit(c) || c == ' '
                                     : c == shape;
    if (!fits) return false;
  }
  return true;
}

}  // namespace

std::string mask_run_stamps_in_line(std::string line) {
  const std::size_t stamp = line.starts_with('\f') ? 1 : 0;
  // Mask and stamp are both 18 characters, so the columns after them do not shift.
  if (stamp_at(line, stamp)) line.replace(stamp, kStampShape.size(), kMaskedDate);

  constexpr std::string_view took = "OPTIMIZATION TOOK:";
  const std::size_t at = line.find(took);
  if (at == std::string::npos) return line;
  std::size_t end = at + took.size();
  while (end < line.size() && line[end] == ' ') ++end;
  const std::size_t number = end;
  while (end < line.size() && (is_digit(line[end]) || line[end] == '.')) ++end;
  // Without a number after the words the line stays as it is.
  if (end > number) line.replace(at, end - at, kMaskedCpu);
  return line;
}

std::string mask_run_stamps(std::string_view text) {
  if (text.starts_with('\f')) text.remove_prefix(1);
  std::string masked;
  masked.reserve(text.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end;
    masked += mask_run_stamps_in_line(std::string(text.substr(0, length)));
    // A last line without a newline does not gain one.
    if (end == std::string_view::npos) break;
    masked += '\n';
    text.remove_prefix(end + 1);
  }
  return masked;
}

std::vector<std::string> mask_run_stamps(std::vector<std::string> lines) {
  if (!lines.empty() && lines.front().starts_with('\f')) lines.front().erase(0, 1);
  for (std::string& line : lines) line = mask_run_stamps_in_line(std::move(line));
  return lines;
}

}  // namespace loomkin::test
