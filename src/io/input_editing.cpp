#include "io/input_editing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace loomkin::io {
namespace {

// libf2c keeps at most this many significant digits of a field (the later
// ones only scale it) and refuses an exponent beyond kMaxExponent.
constexpr int kMaxDigits = 40;
constexpr long kMaxExponent = 99999999;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The characters of a field, read one at a time as libf2c reads them.
class FieldScan {
 public:
  explicit FieldScan(std::string_view text) : text_(text) {}
  bool more() const { return next_ < text_.size(); }
  int get() { return static_cast<unsigned char>(text_[next_++]); }

 private:
  std::string_view text_;
  std::size_t next_ = 0;
};

// The significant digits of a field and the power of ten they are scaled by.
struct Decimal {
  bool negative = false;
  std::array<char, kMaxDigits> digits{};
  int count = 0;
  long exponent = 0;

  void add(int c) { digits[count++] = static_cast<char>(c); }
  bool full() const { return count == kMaxDigits; }
};

enum class Scanned { value, zero, rejected };

// The exponent after the mantissa: `c` is its letter or sign. Blanks are
// ignored; the field must end after the digits (or at a comma or line end).
Scanned scan_exponent(FieldScan& in, int c, Decimal& number) {
  if (c != '-' && c != '+') {  // a letter, maybe followed by a sign
    if (!in.more()) return Scanned::rejected;
    c = in.get();
    while (c == ' ') {
      if (!in.more()) return Scanned::rejected;
      c = in.get();
    }
  }
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    if (!in.more()) return Scanned::rejected;
    c = in.get();
  }
  while (c == ' ') {
    if (!in.more()) return Scanned::rejected;
    c = in.get();
  }
  if (!is_digit(c)) return Scanned::rejected;
  long e = c - '0';
  c = '\n';
  while (in.more()) {
    const int next = in.get();
    if (next == ' ') continue;
    if (!is_digit(next)) {
      c = next;
      break;
    }
    // Past the limit libf2c refuses a value with digits; a mantissa without
    // any is zero whatever its exponent (held here at the limit).
    e = std::min(10 * e + (next - '0'), kMaxExponent + 1);
    if (e > kMaxExponent && number.count > 0) return Scanned::rejected;
  }
  number.exponent += negative ? -e : e;
  return c == '\n' || c == ',' ? Scanned::value : Scanned::rejected;
}

// libf2c's reading of an F field (rd_F with blanks ignored): the decimal it
// hands to the C library's conversion.
Scanned scan_f_field(std::string_view field, int decimals, Decimal& number) {
  FieldScan in(field);
  number.exponent = -decimals;
  int c = in.get();
  while (c == ' ' && in.more()) c = in.get();
  if (c == '-' || c == '+') {
    number.negative = c == '-';
    if (!in.more()) return Scanned::zero;
    c = in.get();
  }
  // Blanks, then leading zeros; a zero after a blank is a digit.
  while (c == ' ') {
    if (!in.more()) return Scanned::zero;
    c = in.get();
  }
  while (c == '0') {
    if (!in.more()) return Scanned::zero;
    c = in.get();
  }
  for (;;) {
    if (is_digit(c)) {
      if (!number.full())
        number.add(c);
      else
        ++number.exponent;
    } else if (c != ' ') {
      break;
    }
    if (!in.more()) return Scanned::value;
    c = in.get();
  }
  if (c == '.') {
    number.exponent += decimals;
    if (!in.more()) return Scanned::value;
    c = in.get();
    if (number.count == 0) {
      for (;; c = in.get()) {
        if (c == '0')
          --number.exponent;
        else if (c != ' ')
          break;
        if (!in.more()) return Scanned::value;
      }
    }
    for (;;) {
      if (is_digit(c)) {
        if (!number.full()) {
          number.add(c);
          --number.exponent;
        }
      } else if (c != ' ') {
        break;
      }
      if (!in.more()) return Scanned::value;
      c = in.get();
    }
  }
  switch (c) {
    case '-':
    case '+':
    case 'e':
    case 'E':
    case 'd':
    case 'D':
      return scan_exponent(in, c, number);
    case ',':
    case '\n':
      return Scanned::value;
    default:
      return Scanned::rejected;
  }
}

// Decimals of this many digits are below 2^53: a double holds them exactly.
constexpr int kExactDigits = 15;
// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowers = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a decimal of at most 15 digits scaled by at most 10^22 either
// way: both factors are doubles exactly, so one multiplication or division,
// rounded once, gives the correctly rounded value the C library's conversion
// gives. Nothing for other decimals.
std::optional<double> exactly_rounded(const Decimal& number) {
  const long scale = number.exponent < 0 ? -number.exponent : number.exponent;
  if (number.count > kExactDigits || scale >= static_cast<long>(kExactPowers.size()))
    return std::nullopt;
  std::int64_t digits = 0;
  for (int k = 0; k < number.count; ++k) digits = 10 * digits + (number.digits[k] - '0');
  const double mantissa = static_cast<double>(number.negative ? -digits : digits);
  const double power = kExactPowers[static_cast<std::size_t>(scale)];
  return number.exponent < 0 ? mantissa / power : mantissa * power;
}

// The field as data files mostly hold it: blanks, an optional sign, digits
// with or without a decimal point, blanks; digits of a value below 2^53 and a
// scale that exactly_rounded takes. Its value by the same single rounding;
// nothing for any other field, which the full scan then reads.
std::optional<double> plain_field(std::string_view field, int decimals) {
  const char* at = field.data();
  const char* const end = at + field.size();
  while (at < end && *at == ' ') ++at;
  if (at == end) return 0.0;
  const bool negative = *at == '-';
  if (negative || *at == '+') ++at;
  const char* const first_digit = at;
  std::uint64_t digits = 0;
  while (at < end && is_digit(*at)) digits = 10 * digits + static_cast<unsigned>(*at++ - '0');
  std::ptrdiff_t scale = decimals;  // the digits' power of ten, negated
  std::ptrdiff_t count = at - first_digit;
  if (at < end && *at == '.') {
    const char* const point = ++at;
    while (at < end && is_digit(*at)) digits = 10 * digits + static_cast<unsigned>(*at++ - '0');
    scale = at - point;
    count += scale;
  }
  while (at < end && *at == ' ') ++at;
  // 19 digits cannot overflow; the value must be a double exactly.
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  if (at != end || count > 19 || digits > kExactLimit ||
      scale >= static_cast<std::ptrdiff_t>(kExactPowers.size()))
    return std::nullopt;
  if (digits == 0) return 0.0;
  double value = static_cast<double>(digits);
  if (scale > 0) value /= kExactPowers[static_cast<std::size_t>(scale)];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> edit_f_input(std::string_view field, int decimals) {
  if (field.empty() || field.size() > kMaxEditedWidth || decimals < 0) return std::nullopt;
  if (const std::optional<double> plain = plain_field(field, decimals)) return *plain;
  Decimal number;
  const Scanned scanned = scan_f_field(field, decimals, number);
  if (scanned == Scanned::rejected) return std::nullopt;
  // Trailing zeros only scale the value; all zeros make it 0.
  while (number.count > 0 && number.digits[number.count - 1] == '0') {
    --number.count;
    ++number.exponent;
  }
  if (scanned == Scanned::zero || number.count == 0) return 0.0;
  if (const std::optional<double> exact = exactly_rounded(number)) return *exact;
  // The same text libf2c gives the C library, converted correctly rounded as
  // the C library does; a value out of range is left to libf2c.
  std::array<char, 1 + kMaxDigits + 24> text;
  char* end = text.data();
  if (number.negative) *end++ = '-';
  end = std::copy_n(number.digits.data(), number.count, end);
  if (number.exponent != 0) {
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size(), number.exponent).ptr;
  }
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool edit_a_input(std::string_view field, std::span<char> item) {
  if (field.size() > item.size()) return false;
  std::transform(field.begin(), field.end(), item.begin(),
                 [](char c) { return c == '\n' ? ' ' : c; });
  std::fill(item.begin() + static_cast<std::ptrdiff_t>(field.size()), item.end(), ' ');
  return true;
}

}  // namespace loomkin::io
