/*
 * Compares the text EditedLine builds with what libf2c writes for the same value, and checks that
 * such lines can share a file unit with libf2c's own records. Two helpers edit one value both
 * ways; a table of known texts, random values and extreme values run through them. The file tests
 * send lines through write_edited and write in turn, then compare the whole file with the expected
 * text.
 */
#include "io/output_editing.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::io {
namespace {

std::string libf2c_text(const std::string& format, auto value, std::size_t width) {
  // The buffer is exactly one field wide, and a column left unwritten would show as '?'.
  std::string text(width, '?');
  write_internal(std::span<char>(text.data(), text.size()), format, value);
  return text;
}

void expect_fixed_as_libf2c(double value, int width, int decimals) {
  const std::string format = "(F" + std::to_string(width) + "." + std::to_string(decimals) + ")";
  EditedLine line;
  line.fixed(value, width, decimals);
  ASSERT_EQ(std::string(line.view()), libf2c_text(format, value, static_cast<std::size_t>(width)))
      << format << " of " << value;
}

void expect_integer_as_libf2c(std::int32_t value, int width) {
  EditedLine line;
  line.integer(value, width);
  ASSERT_EQ(std::string(line.view()),
            libf2c_text("(I" + std::to_string(width) + ")", value, static_cast<std::size_t>(width)))
      << "I" << width << " of " << value;
}

TEST(OutputEditing, WritesTheFieldsOfTheFormatNotation) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  };
  // -0.5 has no column for a zero in F4.2, since "-0.50" needs five. The exact ties 0.125 and
  // 0.375 go to the even digit, 0.12 and 0.38, and -0.001 loses its sign as it rounds to zero.
  const Case cases[] = {
      {2.5, 7, 2, "   2.50"},     {-0.5, 4, 2, "-.50"},      {0.5, 4, 2, "0.50"},
      {-0.001, 6, 2, "  0.00"},   {-0.0, 5, 1, "  0.0"},     {12345.678, 7, 2, "*******"},
      {0.125, 5, 2, " 0.12"},     {0.375, 5, 2, " 0.38"},    {2.5, 3, 0, " 2."},
      {-3.0, 3, 0, "-3."},        {1e300, 7, 2, "*******"},
  };
  for (const Case& c : cases) {
    EditedLine line;
    line.fixed(c.value, c.width, c.decimals);
    EXPECT_EQ(std::string(line.view()), c.text) << c.value;
    expect_fixed_as_libf2c(c.value, c.width, c.decimals);
  }
  EditedLine line;
  line.blanks(2).integer(-12, 4).text("|").integer(123, 2);
  EXPECT_EQ(std::string(line.view()), "   -12|**");
}

// A report field is the F edit where the value fits, the other form of the
// same width where it does not.
TEST(OutputEditing, AReportFieldNeverOverflows) {
  struct Case {
    double value;
    const char* text;
  };
  // In seven columns 12345.678 gives up its decimals; -123456 would need eight even as "-123456.",
  // so it takes an exponent. The bars show that the width stays seven.
  for (const Case& c : {Case{2.5, "   2.50"}, Case{-99.999, "-100.00"}, Case{12345.678, " 12346."},
                        Case{-123456.0, " -1E+05"}, Case{1e300, " 1E+300"}}) {
    EditedLine line;
    line.text("|").report_field(c.value, 7, 2).text("|");
    EXPECT_EQ(std::string(line.view()), std::string("|") + c.text + "|") << c.value;
  }
}

TEST(OutputEditing, AgreesWithLibf2cOnATableOfRandomValues) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> widths(1, 25), decimals(0, 12), powers(-12, 14);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int n = 0; n < 200'000; ++n) {
    const int w = widths(random);
    const int d = std::min(decimals(random), w);
    // Values of every size, exact binary ties among them (k / 2^m).
    double value = unit(random) * std::pow(10.0, powers(random));
    // Every seventh value is k / 2^m with m from 0 to 12; k = 5 and m = 1 give 2.5, a tie when d
    // is 0.
    if (n % 7 == 0) value = std::ldexp(std::round(unit(random) * 4096.0), -static_cast<int>(n % 13));
    expect_fixed_as_libf2c(value, w, d);
    expect_integer_as_libf2c(static_cast<std::int32_t>(random()), w % 12 + 1);
    // A failed ASSERT leaves only the helper, so without this check the loop would run on after a
    // mismatch.
    if (HasFatalFailure()) return;
  }
  for (double value : {0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, 5e-324,
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(),
                       -std::numeric_limits<double>::quiet_NaN(), 999.995, 0.005, 0.015}) {
    for (int w : {1, 3, 4, 5, 7, 12}) expect_fixed_as_libf2c(value, w, 2);
  }
  for (std::int32_t value : {0, -1, INT_MAX, INT_MIN, 999999, -99999}) {
    // INT_MIN takes 11 columns, so these widths cover overflow, an exact fit and a leading blank.
    for (int w = 1; w <= 12; ++w) expect_integer_as_libf2c(value, w);
  }
}

// A file written both ways holds what libf2c alone would have written, in
// the order written.
TEST(OutputEditing, LinesWrittenStraightIntoTheFileKeepTheirPlaceAmongLibf2csRecords) {
  const auto path = (test::scratch_dir() / "edited.txt").string();
  constexpr int kUnit = 44;
  open(kUnit, path, OpenStatus::unknown);
  EditedLine first;
  first.text("before any write");
  write_edited(kUnit, first);
  write(kUnit, "(1X,A)", "by libf2c");
  EditedLine second;
  second.blanks(1).integer(42, 4);
  write_edited(kUnit, second);
  write(kUnit, "(1X,F6.2)", 3.25);
  close(kUnit);
  EXPECT_EQ(test::read_file(path), "before any write\n by libf2c\n   42\n   3.25\n");
  EditedLine full;
  EXPECT_THROW(full.blanks(EditedLine::kRoom + 1), std::length_error);
}

// The same over more lines than a report unit buffers (over 2 MB), the two ways
// taking turns in runs of different lengths, and the file read while the
// unit is still open, after a flush, as after a stop.
TEST(OutputEditing, LinesWrittenBothWaysKeepTheirOrderBeyondTheUnitsBuffer) {
  const auto path = (test::scratch_dir() / "long.txt").string();
  constexpr int kUnit = 45;
  open(kUnit, path, OpenStatus::unknown);
  std::string expected;
  constexpr int kLines = 100000;
  for (int k = 0; k < kLines; ++k) {
    // Runs of three edited lines alternate with runs of four from libf2c.
    if (k % 7 < 3) {
      EditedLine line;
      line.text("edited line").blanks(1).integer(k, 9).blanks(2).fixed(k / 8.0, 12, 3);
      write_edited(kUnit, line);
      // The expected text comes from the line itself, so this checks place and order, not the
      // editing.
      expected += std::string(line.view()) + "\n";
    } else {
      write(kUnit, "(1X,'libf2c line',I9)", k);
      char text[32];
      std::snprintf(text, sizeof text, " libf2c line%9d\n", k);
      expected += text;
    }
  }
  // Lines of 36 and 22 bytes, newlines included, add up to about 2.8 MB; a shorter text would not
  // outgrow the buffer.
  ASSERT_GT(expected.size(), std::size_t{2} << 20);
  flush(kUnit);
  EXPECT_EQ(test::read_file(path), expected);
  close(kUnit);
  // Closing must neither lose nor repeat what the flush already wrote.
  EXPECT_EQ(test::read_file(path), expected);
}

}  // namespace
}  // namespace loomkin::io
