// Numbers in fixed fields: exactly the F edit where it fits, a form of the
// same width that keeps the value's size where it does not.
#include "io/fixed_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/record_io.h"

namespace loomkin::io {
namespace {

std::string f_edit(double value, int width, int decimals) {
  std::string text(static_cast<std::size_t>(width), ' ');
  write_internal(text, "(F" + std::to_string(width) + "." + std::to_string(decimals) + ")", value);
  return text;
}

TEST(FixedField, AValueThatFitsIsWrittenByItsFEdit) {
  struct Case {
    double value;
    int width, decimals;
  };
  const Case cases[] = {{0.5, 7, 3},      {-0.5, 7, 3},       {999.9994, 7, 3}, {-99.9994, 7, 3},
                        {0.0, 7, 3},      {3.30274, 20, 5},   {-1e13, 20, 5},   {0.0000605, 16, 10},
                        {12345.6, 9, 5} /* 9 > width: shortened below */};
  for (const Case& c : cases) {
    const std::string f = f_edit(c.value, c.width, c.decimals);
    if (f.find('*') != std::string::npos) continue;
    EXPECT_EQ(fixed_field(c.value, c.width, c.decimals), f) << c.value;
  }
  EXPECT_EQ(fixed_field(0.5, 7, 3), "  0.500");
  EXPECT_EQ(fixed_field(-12.3456, 9, 5), "-12.34560");
}

TEST(FixedField, AValueThatOverflowsKeepsItsWidthAndItsSize) {
  struct Case {
    double value;
    int width, decimals;
    const char* expected;
  };
  const Case cases[] = {
      {1000.0, 7, 3, "1000.0"},          // a blank, then fewer decimals
      {-2978.17545, 7, 3, "-2978."},
      {245.84864, 7, 3, "245.849"},      // fits: the F edit
      {1234567.0, 7, 3, "1E+06"},        // then E notation
      {-1234567.0, 7, 3, "-1E+06"},
      {1.5e6, 9, 5, "1500000."},
      {-3.2e11, 9, 5, "-3.2E+11"},
      {123456.0, 16, 10, "123456.00000000"},
      {2.5e20, 20, 5, "2.5000000000000E+20"},
      {-1e15, 13, 5, "-1.00000E+15"}};
  for (const Case& c : cases) {
    const std::string text = fixed_field(c.value, c.width, c.decimals);
    EXPECT_EQ(text.size(), static_cast<std::size_t>(c.width)) << c.value;
    EXPECT_EQ(text.find('*'), std::string::npos) << c.value;
    if (c.value != 245.84864) {
      EXPECT_EQ(text[0], ' ') << c.value;
    }
    EXPECT_EQ(text, std::string(static_cast<std::size_t>(c.width) - std::strlen(c.expected), ' ') +
                        c.expected)
        << c.value;
    // The text reads back as the value to the one or more digits it shows.
    EXPECT_NEAR(std::strtod(text.c_str(), nullptr), c.value, 0.2 * std::abs(c.value)) << text;
  }
}

TEST(FixedField, EveryValueOfAListIsItsOwnField) {
  const double values[] = {1.0, 12345.678, -0.25};
  const std::vector<std::string> texts = fixed_fields(values, 7, 3);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "  1.000");
  EXPECT_EQ(texts[1], " 12346.");
  EXPECT_EQ(texts[2], " -0.250");
}

}  // namespace
}  // namespace loomkin::io
