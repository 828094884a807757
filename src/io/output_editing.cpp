#include "io/output_editing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "io/fixed_field.h"
#include "io/record_io.h"
// last: libf2c's header defines macros (min, abs) that standard headers use
#include "io/libf2c.h"

namespace loomkin::io {
namespace {

// The largest number of decimals `fixed` takes, and room for the digits of
// any double before the point.
constexpr int kMaxDecimals = 99;
constexpr std::size_t kMaxFixedText = 310 + 1 + kMaxDecimals;

// The text of printf's "%#.*f" of a value at least 0 (or NaN): the digits,
// the point even without decimals.
std::size_t fixed_text(double value, int decimals, char* out) {
  if (!std::isfinite(value))
    return static_cast<std::size_t>(std::snprintf(out, kMaxFixedText, "%#.*f", decimals, value));
  char* end = std::to_chars(out, out + kMaxFixedText, value, std::chars_format::fixed, decimals).ptr;
  if (decimals == 0) *end++ = '.';
  return static_cast<std::size_t>(end - out);
}

bool all_zeros(std::string_view digits) {
  return digits.find_first_not_of("0.") == std::string_view::npos;
}

}  // namespace

char* EditedLine::room(std::size_t count) {
  if (count > kRoom - size_) throw std::length_error("edited report line longer than its room");
  char* at = chars_.data() + size_;
  size_ += count;
  return at;
}

EditedLine& EditedLine::blanks(int count) {
  if (count > 0) std::fill_n(room(static_cast<std::size_t>(count)), count, ' ');
  return *this;
}

EditedLine& EditedLine::text(std::string_view characters) {
  std::copy(characters.begin(), characters.end(), room(characters.size()));
  return *this;
}

// libf2c's wrt_I: the digits right-justified, a minus sign before them.
EditedLine& EditedLine::integer(std::int32_t value, int width) {
  if (width <= 0) return *this;
  char* field = room(static_cast<std::size_t>(width));
  std::array<char, 12> digits;
  const std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  const int count =
      static_cast<int>(std::to_chars(digits.data(), digits.data() + digits.size(), magnitude).ptr -
                       digits.data());
  const int spare = width - count - (value < 0 ? 1 : 0);
  if (spare < 0) {
    std::fill_n(field, width, '*');
    return *this;
  }
  field = std::fill_n(field, spare, ' ');
  if (value < 0) *field++ = '-';
  std::copy_n(digits.data(), count, field);
  return *this;
}

// libf2c's wrt_F with the leading zero of its configuration here: printf's
// digits, a minus sign unless every digit is zero, the zero before the point
// dropped when only that makes the field fit, else w asterisks.
EditedLine& EditedLine::fixed(double value, int width, int decimals) {
  if (width <= 0) return *this;
  char* field = room(static_cast<std::size_t>(width));
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  bool negative = false;
  if (value < 0.0) {
    value = -value;
    negative = true;
  } else if (value == 0.0) {
    value = 0.0;  // -0 is written as 0
  }
  std::array<char, kMaxFixedText + 1> text;
  std::string_view digits(text.data(), fixed_text(value, decimals, text.data()));
  if (negative && all_zeros(digits)) negative = false;
  std::size_t length = digits.size() + (negative ? 1 : 0);
  const std::size_t w = static_cast<std::size_t>(width);
  if (length > w) {
    if (digits.front() == '0' && length - 1 == w) {
      digits.remove_prefix(1);
      --length;
    } else {
      std::fill_n(field, width, '*');
      return *this;
    }
  }
  field = std::fill_n(field, w - length, ' ');
  if (negative) *field++ = '-';
  std::copy(digits.begin(), digits.end(), field);
  return *this;
}

EditedLine& EditedLine::report_field(double value, int width, int decimals) {
  const std::size_t start = size_;
  fixed(value, width, decimals);
  // Only an overflowing F edit starts its field with an asterisk.
  if (width > 0 && chars_[start] == '*') {
    const std::string other = fixed_field(value, width, decimals);
    std::copy(other.begin(), other.end(), chars_.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return *this;
}

void write_edited(int unit, const EditedLine& line) {
  const std::string_view text = line.view();
  if (unit >= 0 && unit <= kMaxUnit) {
    const f2c_unit& connection = f__units[unit];
    if (connection.ufd != nullptr && connection.uwrt == 1) {
      std::fwrite(text.data(), 1, text.size(), connection.ufd);
      std::putc('\n', connection.ufd);
      return;
    }
  }
  write(unit, "(A)", text);
}

}  // namespace loomkin::io
