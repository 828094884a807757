/*
 * Checks the text level of CSV reading: how lines are split into fields, and which fields count as
 * missing or as numbers. split_line is called line by line with the same fields and in_quotes,
 * which carry an open quoted field over to the next line.
 */
#include "input/csv_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loomkin::input::csv {
namespace {

struct SplitCase {
  std::vector<std::string> lines;
  std::vector<std::string> fields;
};

TEST(CsvFields, SplitsLinesAsRfc4180Quotes) {
  const SplitCase cases[] = {
      {{"1,2,3"}, {"1", "2", "3"}},
      {{"1,,3,"}, {"1", "", "3", ""}},
      {{"1,2\r"}, {"1", "2"}},
      {{"\"a, b\",\"say \"\"hi\"\"\",c"}, {"a, b", "say \"hi\"", "c"}},
      {{" \"x\" ,y"}, {"x ", "y"}},
      {{"1,\"two", "lines\",3"}, {"1", "two\nlines", "3"}},
      {{"\"\""}, {""}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> fields;
    bool in_quotes = false;
    // Both variables live across the lines of one case: after 1,"two the quote is open, and the
    // next line continues that field after a line break.
    for (const std::string& line : c.lines) split_line(line, fields, in_quotes);
    EXPECT_FALSE(in_quotes) << c.lines[0];
    EXPECT_EQ(fields, c.fields) << c.lines[0];
  }
  std::vector<std::string> fields;
  bool in_quotes = false;
  split_line("1,\"open", fields, in_quotes);
  EXPECT_TRUE(in_quotes);
}

TEST(CsvFields, TellsMissingValuesAndNumbers) {
  for (const char* missing : {"", "  ", "NA", " NA ", ".", " . "}) EXPECT_TRUE(is_missing(missing)) << missing;
  for (const char* value : {"0", "N", "na", "..", "NaN"}) EXPECT_FALSE(is_missing(value)) << value;
  for (const char* number : {"12", "-1.5", "+.5", "3.", " 7 ", "1e5", "2.5E-3", "1D2", "-0", "1E0300"})
    EXPECT_TRUE(is_number(number)) << number;
  // The list includes inf, nan and 0x10, which strtod would accept.
  for (const char* text : {"", ".", "-", "1e", "e5", "1.2.3", "1 2", "F0012", "inf", "nan", "0x10",
                           "1,5", "12a", "00E666666665566666655560"})
    EXPECT_FALSE(is_number(text)) << text;
}

}  // namespace
}  // namespace loomkin::input::csv
