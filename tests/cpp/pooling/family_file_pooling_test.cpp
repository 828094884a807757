/*
 * Checks the rewriting of family files from eight classes to six plus a separate file of class B
 * counts, and the way back. A family is a set of counts followed by that many values. Pooling
 * reads the first member of FamilyPoolingFiles and writes the other two; unpooling reads those two
 * and writes the first. Files are compared as sequences of numbers, so layout matters only where
 * lines are checked directly. Faulty input has to stop the run before an output file exists.
 */
#include "pooling/family_file_pooling.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::pooling {
namespace {

const std::filesystem::path kData = std::filesystem::path(LOOMKIN_TEST_DATA) / "pooling";

// The numbers of a list-directed file in order, as single-precision values.
std::vector<float> numbers(const std::filesystem::path& file) {
  // Commas become blanks because both separate values. A repeat count such as 2*0 is not expanded:
  // strtof reads it as 2, so compare files without repeats here.
  std::string text = test::read_file(file);
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream in(text);
  std::vector<float> out;
  for (std::string token; in >> token;) out.push_back(std::strtof(token.c_str(), nullptr));
  return out;
}

// Takes either direction as a function pointer, so one table of cases can serve both. After a stop
// the units are closed, so the next case starts with none left open.
std::string stop_text(void (*run)(const FamilyPoolingFiles&), const FamilyPoolingFiles& files) {
  try {
    run(files);
  } catch (const host::Stop& stop) {
    io::close_all();
    return stop.text();
  }
  return "(none)";
}

TEST(FamilyFilePooling, FixturePoolsInTheLaidDownOrderAndUnpoolsBack) {
  auto dir = test::scratch_dir();
  FamilyPoolingFiles pooled{(kData / "families8.fam").string(), (dir / "pooled6.fam").string(),
                            (dir / "classb.txt").string()};
  pool_family_file(pooled);
  EXPECT_EQ(numbers(pooled.six_classes), numbers(kData / "pooled6.fam"));
  EXPECT_EQ(numbers(pooled.class_b), numbers(kData / "classb.txt"));
  // One family per pair of records: counts, then values (empty when none).
  std::vector<std::string> lines = test::read_lines(pooled.six_classes);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[5], " 0 0 0 0 0 0");
  EXPECT_EQ(lines[6], "");

  FamilyPoolingFiles unpooled{(dir / "families8.fam").string(), pooled.six_classes, pooled.class_b};
  unpool_family_file(unpooled);
  EXPECT_EQ(numbers(unpooled.eight_classes), numbers(kData / "families8.fam"));
}

// Values that need all nine significant digits of a float survive both
// rewritings bit for bit.
TEST(FamilyFilePooling, RandomFamiliesSurviveTheRoundTripThroughFiles) {
  auto dir = test::scratch_dir();
  // The seed is fixed, and the comparison is with the input just written, so the test does not
  // depend on which values are drawn.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1e3f, 1e3f);
  auto draw = [&](int hi) { return std::uniform_int_distribution<int>(0, hi)(rng); };
  std::string text = "8\n";
  for (int f = 0; f < 200; ++f) {
    // The counts go in pairs of phenotypes and indices. An index count is drawn up to its
    // phenotype count, because a family with more indices than phenotypes is refused.
    int c[8] = {draw(1), 0, draw(1), 0, draw(5), 0, draw(5), 0};
    c[1] = draw(c[0]);
    c[3] = draw(c[2]);
    c[5] = draw(c[4]);
    c[7] = draw(c[6]);
    int total = 0;
    for (int k : c) {
      text += std::to_string(k) + " ";
      total += k;
    }
    text += "\n";
    for (int k = 0; k < total; ++k) {
      char buffer[32];
      // Nine significant digits bring a float back exactly. A break after every seventh value
      // spreads larger families over several records; a family can hold up to 24 values.
      std::snprintf(buffer, sizeof buffer, "%.9g%s", value(rng), k % 7 == 6 ? "\n" : " ");
      text += buffer;
    }
    text += "\n";
  }
  test::write_file(dir / "in.fam", text);
  pool_family_file(
      {(dir / "in.fam").string(), (dir / "six.fam").string(), (dir / "b.txt").string()});
  // The result goes to out.fam, so the file made at the start is still there to compare with.
  unpool_family_file(
      {(dir / "out.fam").string(), (dir / "six.fam").string(), (dir / "b.txt").string()});
  EXPECT_EQ(numbers(dir / "out.fam"), numbers(dir / "in.fam"));
}

TEST(FamilyFilePooling, BadFamiliesAreRefusedNamingTheFamilyBeforeAnythingIsWritten) {
  auto dir = test::scratch_dir();
  std::string eight = (dir / "eight.fam").string(), six = (dir / "six.fam").string(),
              b = (dir / "b.txt").string();
  struct Case {
    std::string family_file, class_b, stop;
    bool unpool;
  };
  // In the second case family 2 wants two values but has one, so it takes the first 0 of the next
  // record and the rest of that record is passed over. Family 3 then starts at 7 and the file
  // ends. In the fourth case no value is due, so the 1 counts as the start of family 2. In the
  // unpool cases, pooled counts 2 1 cannot contain class B counts 2 2, and 0 1 has an index
  // without a phenotype.
  const Case cases[] = {
      {"8\n0 0 0 0 2 0 0 0\n1.5 2.5 3.5\n0 0 0 0 0 0 0 0\n\n", "",
       "POOL: " + eight + ": THE COUNTS OF FAMILY 1 DO NOT MATCH THE VALUES ON ITS RECORDS", false},
      // The reader itself finds a file that ends inside a family's counts.
      {"8\n0 0 0 0 0 0 0 0\n\n0 0 0 0 2 0 0 0\n1.5\n0 0 0 0 1 0 0 0\n7\n", "",
       "GETFAM: FILE " + eight + " ENDS INSIDE THE COUNTS OF FAMILY 3", false},
      {"8\n0 0 0 0 0 0 0 0 0\n\n", "",
       "POOL: " + eight + ": THE COUNTS OF FAMILY 1 DO NOT MATCH THE VALUES ON ITS RECORDS", false},
      {"8\n0 0 0 0 0 0 0 0\n1\n", "",
       "GETFAM: FILE " + eight + " ENDS INSIDE THE COUNTS OF FAMILY 2", false},
      {"8\n0 0 0 0 0 0 0 0\n\n1 1\n2*0\n", "",
       "GETFAM: FILE " + eight + " ENDS INSIDE THE COUNTS OF FAMILY 2", false},
      {"8 8\n0 0 0 0 0 0 0 0\n\n", "",
       "POOL: " + eight + ": ITS FIRST RECORD HOLDS MORE THAN THE NUMBER OF VARIABLES", false},
      {"6\n1 1 1 1 1 1\n1 2 3 4 5 6\n", "",
       "POOL: " + eight + " HOLDS 6 VARIABLES PER FAMILY, NOT 8", false},
      {"8\n0 0 0 0 1 1 0 0\n1 2\n0 0 0 0 1 2 0 0\n1 2 3\n", "",
       "POOL: FAMILY 2 OF " + eight + " HAS MORE INDICES THAN PHENOTYPES IN A CLASS", false},
      {"8\n0 1 0 0 0 0 0 0\n1\n", "",
       "POOL: FAMILY 1 OF " + eight + " HAS MORE INDICES THAN PHENOTYPES IN A CLASS", false},
      {"8\n0 0 0 0 1 1 0 0\n1 2\n", "", "UNPOOL: " + six + " HOLDS 8 VARIABLES PER FAMILY, NOT 6",
       true},
      {"6\n0 0 0 0 2 1\n1 2 3\n", "2 2\n",
       "UNPOOL: FAMILY 1 OF " + six + " DOES NOT HOLD THE CLASS B COUNTS OF " + b, true},
      {"6\n0 0 0 0 2 1\n1 2 3\n", "0 1\n",
       "UNPOOL: FAMILY 1 OF " + six + " DOES NOT HOLD THE CLASS B COUNTS OF " + b, true},
      {"6\n0 0 0 0 2 1\n1 2 3\n0 0 0 0 0 0\n\n", "1 0\n",
       "UNPOOL: FAMILY 2 OF " + b + " IS MISSING: THE FILE ENDS", true},
      {"6\n0 0 0 0 2 1\n1 2 3\n", "1 1\n0 0\n",
       "UNPOOL: " + b + " HOLDS MORE RECORDS THAN 1 FAMILIES", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family_file);
    // Outputs of an earlier case are removed first, so finding one afterwards means that this run
    // wrote it. The class B file is an output of pooling but an input of unpooling, and is removed
    // only for pooling.
    std::filesystem::remove(c.unpool ? eight : six);
    if (!c.unpool) std::filesystem::remove(b);
    test::write_file(c.unpool ? six : eight, c.family_file);
    if (c.unpool) test::write_file(b, c.class_b);
    EXPECT_EQ(stop_text(c.unpool ? unpool_family_file : pool_family_file, {eight, six, b}), c.stop);
    EXPECT_FALSE(std::filesystem::exists(c.unpool ? eight : six));
    EXPECT_TRUE(c.unpool || !std::filesystem::exists(b));
  }
}

TEST(FamilyFilePooling, RecordsMaySpreadAndRepeatValues) {
  auto dir = test::scratch_dir();
  std::string eight = (dir / "eight.fam").string(), six = (dir / "six.fam").string();
  test::write_file(eight, "8\n\n0, 0, 0 0\n\n2*0 1 1\n\n1.5,\n2.5\n");
  pool_family_file({eight, six, (dir / "b.txt").string()});
  // The counts read as six zeros, then 1 and 1, with 2*0 standing for two of the zeros. The last
  // two of the eight counts end up in the last two of the six, followed by the values 1.5 and 2.5.
  EXPECT_EQ(numbers(six), (std::vector<float>{6, 0, 0, 0, 0, 1, 1, 1.5, 2.5}));
}

TEST(FamilyFilePooling, OutputNamingAnInputIsRefused) {
  auto dir = test::scratch_dir();
  std::string eight = (dir / "eight.fam").string();
  test::write_file(eight, "8\n0 0 0 0 0 0 0 0\n\n");
  EXPECT_EQ(stop_text(pool_family_file, {eight, eight, (dir / "b.txt").string()}),
            "POOL: THE POOLED FAMILY FILE IS THE FAMILY FILE");
  EXPECT_EQ(stop_text(pool_family_file, {eight, (dir / "six.fam").string(), eight}),
            "POOL: THE CLASS B COUNTS FILE IS THE FAMILY FILE");
  // The refusal must come before the output is opened, or the family file would already be
  // overwritten.
  EXPECT_EQ(test::read_file(eight), "8\n0 0 0 0 0 0 0 0\n\n");
}

}  // namespace
}  // namespace loomkin::pooling
