/*
 * Checks how getfam turns a text family file into counts and values and which stop text a limit or
 * a malformed family gives. The fixture's read() writes the text to a scratch file, opens the
 * input and summary units, runs getfam into the arrays of a Target and turns a host::Stop into a
 * string. The tests then compare that string with the arrays, got_ and the summary file. summary()
 * needs an earlier read(), which sets the path it reads.
 */
#include "input/family_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::input {
namespace {

constexpr int kIn = 41;
constexpr int kOut = 42;

// Arrays of exactly the declared sizes, so a write past them is caught by the
// sanitizer build.
struct Target {
  // The target is built from the two vectors, so they must stay declared before it: members are
  // constructed in declaration order. The fill value -7 marks entries that getfam did not write.
  Target(int ldn, int max_families, int max_values)
      : counts(static_cast<std::size_t>(ldn * max_families), -7),
        values(static_cast<std::size_t>(max_values), -7.0f),
        target{counts, ldn, max_families, values} {}
  std::vector<std::int32_t> counts;
  std::vector<float> values;
  FamilyFileTarget target;
};

class FamilyFile : public ::testing::Test {
 protected:
  // Reads `content` as a family file; returns the stop text, or "" when the
  // read completed.
  std::string read(const std::string& content, Target& t) {
    auto dir = test::scratch_dir();
    test::write_file(dir / "families.txt", content);
    summary_path_ = dir / "summary.txt";
    io::open(kIn, (dir / "families.txt").string(), io::OpenStatus::old_file);
    io::open(kOut, summary_path_.string(), io::OpenStatus::unknown);
    std::string stopped;
    try {
      got_ = getfam(t.target, kIn, kOut);
    } catch (const host::Stop& stop) {
      stopped = stop.text();
    }
    // Reached after a stop too: summary() reads the file afterwards, and the next case opens the
    // same unit numbers again.
    io::close(kIn);
    io::close(kOut);
    return stopped;
  }
  std::string summary() const { return test::read_file(summary_path_); }

  FamilyFileContents got_;
  std::filesystem::path summary_path_;
};

// Family 2 has no values and reads no record for them; family 4 is followed
// by an empty line, which the end-of-file check passes over.
TEST_F(FamilyFile, ReadsCountsAndValuesOverAnyNumberOfLines) {
  Target t(6, 5000, 20000);
  EXPECT_EQ(read("6\n1 1 1 1 2 2\n1.5 2 3 4 5 6 7 8.25\n"
                 "0 0 0 0 0 0\n"
                 "1,0\n1 0 3\n0\n9.5\n10 11\n12 13\n"
                 "0 0 0 0 0 0\n\n",
                 t),
            "");
  EXPECT_EQ(got_.variables, 6);
  EXPECT_EQ(got_.families, 4);
  // Each family's six counts lie together, so family 3, whose counts were spread over three lines,
  // starts at index 12.
  EXPECT_EQ(std::vector<std::int32_t>(t.counts.begin(), t.counts.begin() + 24),
            (std::vector<std::int32_t>{1, 1, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0,
                                       1, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  // Families 1 and 3 bring 8 + 5 = 13 values; the two entries after them must still hold -7.
  EXPECT_EQ(std::vector<float>(t.values.begin(), t.values.begin() + 15),
            (std::vector<float>{1.5f, 2, 3, 4, 5, 6, 7, 8.25f, 9.5f, 10, 11, 12, 13, -7, -7}));
  EXPECT_EQ(summary(), "\n    4 FAMILIES READ        13 OBSERVATIONS\n");
}

TEST_F(FamilyFile, LimitsAndMalformedFamiliesStop) {
  struct Case {
    std::string content;
    int ldn, max_families, max_values;
    std::string stop;
  };
  // The count limits apply before the values are read: "16 0" has no value line, yet the stop
  // names the limit of 15. In "15 15 1" each count passes and the sum, 31, exceeds 30.
  const std::vector<Case> cases = {
      {"", 6, 10, 10, "NO DATA"},
      {"6\n", 6, 10, 10, "NO DATA"},
      {"7\n", 6, 10, 10, "GETFAM: MAX NO. GROUPS EXCEEDED"},
      {"0\n1\n", 6, 10, 10, "GETFAM: NUMBER OF GROUPS LESS THAN 1"},
      {"2\n1 1\n5 6\n1 0\n7\n", 2, 1, 10, "GETFAM: MAXIMUM NUMBER OF FAMILIES EXCEEDED"},
      {"2\n1 1\n5 6\n1 2\n7 8 9\n", 2, 5, 4, "GETFAM: MAXIMUM NUMBER OF OBSERVATIONS EXCEEDED"},
      {"2\n1 1\n5 6\n-1 2\n7\n", 2, 5, 40, "GETFAM: FAMILY 2 HAS A NEGATIVE COUNT"},
      {"2\n16 0\n", 2, 5, 40, "GETFAM: FAMILY 1 HAS MORE THAN 15 VALUES OF A VARIABLE"},
      {"3\n15 15 1\n", 3, 5, 40, "GETFAM: FAMILY 1 HAS MORE THAN 30 VALUES"},
      {"2\n1 1\n5 6\n2 2\n7 8 9\n", 2, 5, 40, "ENDS INSIDE THE VALUES OF FAMILY 2"},
      {"3\n1 1 0\n5 6\n2 2\n", 3, 5, 40, "ENDS INSIDE THE COUNTS OF FAMILY 2"},
      {"6\n1 1 1 1 2 2\n1 2 3 4 5 6 7 8\n1 1 1\n", 6, 5, 40, "ENDS INSIDE THE COUNTS OF FAMILY 2"},
      {"6\n1 1 1 1\n", 6, 5, 40, "ENDS INSIDE THE COUNTS OF FAMILY 1"},
  };
  for (const Case& c : cases) {
    Target t(c.ldn, c.max_families, c.max_values);
    const std::string stop = read(c.content, t);
    if (c.stop.starts_with("ENDS INSIDE")) {
      // The message names the file.
      EXPECT_EQ(stop,
                "GETFAM: FILE " + (test::scratch_dir() / "families.txt").string() + " " + c.stop)
          << c.content;
    } else {
      EXPECT_EQ(stop, c.stop) << c.content;
    }
  }
}

TEST_F(FamilyFile, BlankLinesAfterTheLastFamilyEndTheFile) {
  Target t(2, 5, 10);
  EXPECT_EQ(read("2\n1 1\n5 6\n\n  \n", t), "");
  EXPECT_EQ(summary(), "\n    1 FAMILIES READ         2 OBSERVATIONS\n");
}

TEST_F(FamilyFile, OnlyTheNumberOfVariablesReportsNoFamilies) {
  Target t(6, 10, 10);
  EXPECT_EQ(read("6\n", t), "NO DATA");
  // The summary is written even though the run stops.
  EXPECT_EQ(summary(), "\n    0 FAMILIES READ         0 OBSERVATIONS\n");
}

}  // namespace
}  // namespace loomkin::input
