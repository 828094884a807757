/*
 * Checks how a single field's text is classed as missing, as a number, or as neither.
 */
#include "input/csv_fields.h"

#include <gtest/gtest.h>


namespace loomkin::input::csv {
namespace {

TEST(CsvFields, TellsMissingValuesAndNumbers) {
  for (const char* missing : {"", "  ", "NA", " NA ", ".", " . "}) EXPECT_TRUE(is_missing(missing)) << missing;
  // Case matters: "NA" is missing, but "na" is ordinary text.
  for (const char* value : {"0", "N", "na", "..", "NaN"}) EXPECT_FALSE(is_missing(value)) << value;
  for (const char* number : {"12", "-1.5", "+.5", "3.", " 7 ", "1e5", "2.5E-3", "1D2", "-0", "1E0300"})
    EXPECT_TRUE(is_number(number)) << number;
  // A huge exponent is refused even after a zero mantissa, while "1E0300" above passes.
  for (const char* text : {"", ".", "-", "1e", "e5", "1.2.3", "1 2", "F0012", "inf", "nan", "0x10",
                           "1,5", "12a", "00E666666665566666655560"})
    EXPECT_FALSE(is_number(text)) << text;
}

}  // namespace
}  // namespace loomkin::input::csv
