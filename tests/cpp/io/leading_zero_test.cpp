#include <gtest/gtest.h>

#include <array>
#include <string>

#include "io/record_io.h"

namespace loomkin::io {
namespace {

struct Row {
  const char* format;
  double value;
  const char* expected;
};

// Each real edit descriptor gets the zero where the field has room for it;
// fields without room, and other descriptors, are left as libf2c edits them.
TEST(LeadingZero, RealFieldsGetAZeroBeforeABarePoint) {
  const Row rows[] = {
      {"(F10.8)", 0.0001, "0.00010000"},
      {"(F7.3)", 0.5, "  0.500"},
      {"(F7.3)", -0.25, " -0.250"},
      {"(F4.1)", -0.5, "-0.5"},
      {"(F3.1)", -0.5, "-.5"},
      {"(F3.1)", 0.5, "0.5"},
      {"(F7.3)", 0.0, "  0.000"},
      {"(F7.3)", 12.5, " 12.500"},
      {"(F5.1)", 1e9, "*****"},
      {"(E12.4)", 0.5, "  0.5000E+00"},
      {"(E9.4)", 0.5, ".5000E+00"},
      {"(E10.4)", -0.5, "-.5000E+00"},
      {"(G17.9)", 0.5, "  0.500000000    "},
      {"(1P,E12.4)", 0.5, "  5.0000E-01"},
      {"(D12.3)", -0.5, "  -0.500E+00"},
      {"(F5.0)", 0.4, "   0."},
  };
  for (const Row& row : rows) {
    std::array<char, 32> buffer;
    std::string_view format(row.format);
    std::size_t width = std::string(row.expected).size();
    write_internal(std::span<char>(buffer.data(), width), format, row.value);
    EXPECT_EQ(std::string(buffer.data(), width), row.expected) << row.format << " " << row.value;
  }
}

TEST(LeadingZero, OtherDescriptorsAreUntouched) {
  std::array<char, 14> buffer;
  write_internal(buffer, "(I3,1X,A4,1X,F5.2)", 7, ".5", 0.25);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "  7   .5  0.25");
}

}  // namespace
}  // namespace loomkin::io
