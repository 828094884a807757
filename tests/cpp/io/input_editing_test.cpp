#include "io/input_editing.h"

#include <gtest/gtest.h>

#include <fast_float/fast_float.h>

#include <array>
#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "io/record_io.h"

namespace loomkin::io {
namespace {

// What libf2c's internal read of `field` under (Fw.d) gives: the value, or
// nothing when it rejects the text.
std::optional<double> libf2c_f_input(std::string_view field, int decimals) {
  const std::string format =
      "(F" + std::to_string(field.size()) + "." + std::to_string(decimals) + ")";
  double value = -1.0;
  if (read_internal(field, format, value) != ReadOutcome::record) return std::nullopt;
  return value;
}

// The quick editing agrees with libf2c bit for bit, or leaves the field to
// it: a field libf2c rejects, or a value out of a double's normal range.
// `covered` counts the fields it edited itself.
void expect_as_libf2c(std::string_view field, int decimals, long& covered) {
  const std::optional<double> quick = edit_f_input(field, decimals);
  const std::optional<double> reference = libf2c_f_input(field, decimals);
  if (!quick) {
    if (reference) {
      ASSERT_TRUE(!std::isfinite(*reference) || std::fabs(*reference) < DBL_MIN)
          << "'" << field << "' d=" << decimals << ": left to libf2c, which gives " << *reference;
    }
    return;
  }
  ++covered;
  ASSERT_TRUE(reference) << "'" << field << "' d=" << decimals << ": libf2c rejects it";
  ASSERT_EQ(std::bit_cast<std::uint64_t>(*quick), std::bit_cast<std::uint64_t>(*reference))
      << "'" << field << "' d=" << decimals << ": " << *quick << " against " << *reference;
}

struct EditCase {
  const char* field;
  int decimals;
  double value;
};

TEST(InputEditing, GivesTheValuesOfTheFormatNotation) {
  const EditCase cases[] = {
      {"  12.5", 1, 12.5},      {"   125", 1, 12.5},     {"  -125", 2, -1.25},
      {"    -0", 2, 0.0},       {"      ", 2, 0.0},      {" 1 2 5", 0, 125.0},
      {"1.5E2 ", 1, 150.0},     {"15E1  ", 1, 15.0},     {"1.5D-1", 0, 0.15},
      {"1.5-1 ", 3, 0.15},      {"15+2  ", 1, 150.0},    {"  .5  ", 3, 0.5},
      {"+00003", 2, 0.03},      {"0 0.05", 1, 0.05},     {"12,   ", 0, 12.0},
      {"1e 2  ", 0, 100.0},     {"1.e-2 ", 4, 0.01},     {"  0.0 ", 9, 0.0},
      {"999.0 ", 1, 999.0},     {"--1   ", 0, 0.0},      {"E5    ", 0, 0.0},     {"12345678901234567890", 0, 12345678901234567890.0},
  };
  for (const EditCase& c : cases) {
    const std::optional<double> edited = edit_f_input(c.field, c.decimals);
    ASSERT_TRUE(edited) << "'" << c.field << "'";
    EXPECT_EQ(*edited, c.value) << "'" << c.field << "' d=" << c.decimals;
    EXPECT_FALSE(std::signbit(*edited) && *edited == 0.0) << "'" << c.field << "': -0";
    long covered = 0;
    expect_as_libf2c(c.field, c.decimals, covered);
  }
}

TEST(InputEditing, LeavesToLibf2cWhatItRejectsOrCannotHold) {
  // Texts libf2c refuses (its error is the message the user sees), and
  // values beyond a double's range, whose rounding libf2c's C library decides.
  for (const char* field : {"12a", "1.2.3", "-+1x", "1e", "1e+", "E5x", "1 e 2x", "0 0e999999999",
                            "1e400", "1e-400", "\t12", "12\r"}) {
    EXPECT_FALSE(edit_f_input(field, 0)) << "'" << field << "'";
  }
  EXPECT_FALSE(edit_f_input("", 0));
  EXPECT_FALSE(edit_f_input(std::string(kMaxEditedWidth + 1, '1'), 0));
}

// Random field texts: numbers written every way the notation allows, with
// blanks about and inside them, and texts of characters near the valid ones.
class FieldTexts {
 public:
  explicit FieldTexts(unsigned seed) : random_(seed) {}

  std::string number(std::size_t width) {
    std::string text;
    if (chance(0.3)) text += pick("+-");
    const int integer_digits = below(8);
    for (int k = 0; k < integer_digits; ++k) text += digit();
    if (chance(0.6)) {
      text += '.';
      const int fraction_digits = below(8);
      for (int k = 0; k < fraction_digits; ++k) text += digit();
    }
    if (chance(0.3)) {
      text += chance(0.8) ? std::string(1, pick("EeDd")) : std::string();
      if (chance(0.6)) text += pick("+-");
      const int exponent_digits = 1 + below(chance(0.05) ? 9 : 3);
      for (int k = 0; k < exponent_digits; ++k) text += digit();
    }
    while (chance(0.15) && !text.empty())
      text.insert(static_cast<std::size_t>(below(static_cast<int>(text.size()))), " ");
    return fitted(text, width);
  }

  std::string characters(std::size_t width) {
    std::string text;
    for (std::size_t k = 0; k < width; ++k) text += pick("0123456789 .+-eEdD,x0 1");
    return text;
  }

  std::size_t width() { return 1 + static_cast<std::size_t>(below(20)); }
  int decimals() { return below(10); }

 private:
  // `text` placed in `width` columns: right-justified, left-justified or cut.
  std::string fitted(std::string text, std::size_t width) {
    if (text.size() > width) return text.substr(0, width);
    const std::size_t pad = width - text.size();
    const std::size_t left = chance(0.7) ? pad : static_cast<std::size_t>(below(static_cast<int>(pad) + 1));
    return std::string(left, ' ') + text + std::string(pad - left, ' ');
  }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  char pick(std::string_view from) { return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))]; }
  char digit() { return chance(0.2) ? '0' : pick("0123456789"); }
  std::mt19937 random_;
};

TEST(InputEditing, AgreesWithLibf2cBitForBitOnATableOfRandomFields) {
  constexpr long kFields = 1'000'000;
  FieldTexts texts(20270103);
  long covered_numbers = 0, covered_characters = 0;
  for (long n = 0; n < kFields; ++n) {
    const std::size_t width = texts.width();
    const int decimals = texts.decimals();
    expect_as_libf2c(texts.number(width), decimals, covered_numbers);
    expect_as_libf2c(texts.characters(width), decimals, covered_characters);
    if (HasFatalFailure()) return;
  }
  // Nearly every number is edited here, not handed to libf2c.
  EXPECT_GT(covered_numbers, kFields * 9 / 10);
  EXPECT_GT(covered_characters, kFields / 10);
}

TEST(InputEditing, AgreesWithLibf2cAtTheEdgesOfTheDoubleRange) {
  long covered = 0;
  for (const char* field :
       {"1.7976931348623157e308", "1.7976931348623158e308", "2.2250738585072014e-308",
        "4.9406564584124654e-324", "2.4703282292062328e-324", "1e-320", "9007199254740993",
        "9007199254740992.5", "0.1", "0.3", "123456789012345678e-5", "1e22", "1e23",
        "8.98846567431158e307", "  -5e-324"}) {
    expect_as_libf2c(field, 0, covered);
    expect_as_libf2c(field, 3, covered);
  }
  EXPECT_GT(covered, 20);
}

// The C++ library's conversion, which the editing uses, and fast_float's give
// the same bits on every decimal text the editing hands them.
TEST(InputEditing, StandardAndFastFloatConversionsAgree) {
  std::mt19937_64 random(1989);
  for (int n = 0; n < 200'000; ++n) {
    std::string text = std::to_string(random() >> (random() % 64));
    text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    double standard = 0.0, fast = 0.0;
    const auto a = std::from_chars(text.data(), text.data() + text.size(), standard);
    const auto b = fast_float::from_chars(text.data(), text.data() + text.size(), fast);
    if (a.ec != std::errc()) continue;  // out of range: left to libf2c
    ASSERT_EQ(b.ec, std::errc()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(standard), std::bit_cast<std::uint64_t>(fast)) << text;
  }
}

TEST(InputEditing, CharacterFieldsArePaddedWithBlanks) {
  std::array<char, 8> item;
  item.fill('?');
  ASSERT_TRUE(edit_a_input("AB C", item));
  EXPECT_EQ(std::string(item.data(), item.size()), "AB C    ");
  EXPECT_FALSE(edit_a_input("123456789", item));
}

}  // namespace
}  // namespace loomkin::io
