/*
 * Drives the job file readers through real scratch files and numbered io units. A test writes a
 * small job, opens it on kIn, lets advfil, cpyfil or advrec move through it, then checks the
 * position reached or the listing written to kOut. The unit numbers are shared by the tests, so a
 * unit has to be closed before the next one opens it. The last test leaves the units to
 * open_job_files and checks that clashing file names are refused before an input is overwritten.
 */
#include "driver/job_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/stop.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::driver {
namespace {

constexpr int kIn = 41;
constexpr int kOut = 42;

// Positions unit kIn on `job` after `n` sections and returns the next line.
std::string line_after_sections(const std::string& job, int n) {
  auto file = test::scratch_dir() / "job.txt";
  test::write_file(file, job);
  io::open(kIn, file.string(), io::OpenStatus::old_file);
  advfil(kIn, n);
  std::array<char, 20> next;
  auto outcome = io::read(kIn, "(A)", io::CharField(next));
  io::close(kIn);
  if (outcome == io::ReadOutcome::end_of_file) return "(end)";
  // Trailing blanks of the 20-character field are cut: for "IT (ALL)" the last non-blank is at
  // index 7, so 8 characters are kept. A blank card gives npos, and npos + 1 wraps to 0, hence an
  // empty string. A card longer than 20 characters comes back shortened, so expected cards must
  // stay within that.
  return std::string(next.data(), next.size()).substr(0, std::string(next.data(), 20).find_last_not_of(' ') + 1);
}

TEST(Advfil, EndsEachSectionAsItsReaderDoes) {
  // Section 1 ends at the first card whose first non-blank characters are <EOF>.
  EXPECT_EQ(line_after_sections("FM (A)\n   <EOF> end of data description\nIT (ALL)\n", 1),
            "IT (ALL)");
  // An analysis section needs the whole card to be <EOF>.
  EXPECT_EQ(line_after_sections("FM\n<EOF>\nIT\n <EOF> not yet\n  <EOF>  \nIT B\n", 2), "IT B");
  // Skipping no section must leave the unit at the first card.
  EXPECT_EQ(line_after_sections("FM\n<EOF>\n", 0), "FM");
}

TEST(Advfil, StopsWhenTheFileEndsFirst) {
  auto file = test::scratch_dir() / "job.txt";
  test::write_file(file, "FM\n<EOF>\nIT\n");
  io::open(kIn, file.string(), io::OpenStatus::old_file);
  try {
    // The file closes one section only, so the search for the second "<EOF>" passes the IT card
    // and runs out of records.
    advfil(kIn, 2);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "ERROR: END OF FILE ENCOUNTERED BEFORE \"<EOF>\"");
  }
  io::close(kIn);
}

// The listing cpyfil writes of `sections` sections of the job file `job`.
std::vector<std::string> listed(const std::string& job, int sections) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", job);
  io::open(kIn, (dir / "job.txt").string(), io::OpenStatus::old_file);
  io::open(kOut, (dir / "out.txt").string(), io::OpenStatus::unknown);
  cpyfil(sections, kIn, kOut);
  // Both units are closed before the listing is read back, which also frees their numbers for the
  // next test.
  io::close(kIn);
  io::close(kOut);
  return test::read_lines(dir / "out.txt");
}

TEST(Cpyfil, ListsSectionsCutTo80ColumnsWithEofCardsShownAlone) {
  std::string long_line(90, 'x');
  auto lines = listed("CC one\n<EOF> trailing\n" + long_line + "\n <EOF>\nnot copied\n", 2);
  ASSERT_EQ(lines.size(), 4u);
  // A listed card is one leading blank plus 80 columns, 81 characters: " CC one" has 7, so 74
  // blanks follow. An <EOF> card gets neither the padding nor the text that trailed it.
  EXPECT_EQ(lines[0], " CC one" + std::string(74, ' '));
  EXPECT_EQ(lines[1], " <EOF>");
  EXPECT_EQ(lines[2], " " + std::string(80, 'x'));
  EXPECT_EQ(lines[3], " <EOF>");
}

TEST(Cpyfil, DropsTheByteOrderMarkOfTheFirstLine) {
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows: written in one piece, the CC of the card would become part of \xBF.
  auto lines = listed("\xEF\xBB\xBF"
                      "CC one\n<EOF>\n",
                      1);
  ASSERT_EQ(lines.size(), 2u);
  // The full 74 blanks show that the three bytes of the mark take up no columns.
  EXPECT_EQ(lines[0], " CC one" + std::string(74, ' '));
}

TEST(Advrec, SkipsRecordsAndStopsQuietlyAtTheEnd) {
  auto file = test::scratch_dir() / "records.txt";
  test::write_file(file, "1\n2\n3\n");
  io::open(kIn, file.string(), io::OpenStatus::old_file);
  advrec(kIn, 2);
  std::int32_t value = 0;
  ASSERT_EQ(io::read_list(kIn, value), io::ReadOutcome::record);
  EXPECT_EQ(value, 3);
  // The one value left was read above, so five records are asked for where none remain. Unlike
  // advfil, which throws a Stop at the end of the file, advrec must return.
  EXPECT_NO_THROW(advrec(kIn, 5));
  io::close(kIn);
}

TEST(CheckDistinctFiles, RefusesAReportThatIsAnInputOrTheOtherReport) {
  auto dir = test::scratch_dir();
  auto job = (dir / "job.txt").string();
  auto data = (dir / "data.txt").string();
  test::write_file(job, "keep me\n");
  test::write_file(data, "keep me too\n");
  auto link = (dir / "link.txt").string();
  // A hard link gives the job file a second name that shares nothing with the first as text, so
  // comparing path strings would not find the clash; the files themselves must be compared.
  ASSERT_EQ(::link(job.c_str(), link.c_str()), 0);
  struct Case {
    JobFileNames names;
    const char* message;
  };
  const Case cases[] = {
      {{job, data, job, ""}, "FILES: THE TERSE OUTPUT FILE IS THE JOB FILE"},
      {{job, data, link, ""}, "FILES: THE TERSE OUTPUT FILE IS THE JOB FILE"},
      {{job, data, data, ""}, "FILES: THE TERSE OUTPUT FILE IS THE DATA FILE"},
      {{job, data, "t", job}, "FILES: THE PROLIX OUTPUT FILE IS THE JOB FILE"},
      {{job, data, "t", data}, "FILES: THE PROLIX OUTPUT FILE IS THE DATA FILE"},
      {{job, data, "t", "t"}, "FILES: THE PROLIX OUTPUT FILE IS THE TERSE OUTPUT FILE"},
  };
  for (const Case& c : cases) {
    JobUnits units;
    try {
      open_job_files(units, c.names);
      ADD_FAILURE() << "no stop for " << c.message;
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), c.message);
    }
  }
  // The inputs keep their text after six refused calls, so the refusal has to come before an
  // output is opened for writing, which would empty the file.
  EXPECT_EQ(test::read_file(job), "keep me\n");
  EXPECT_EQ(test::read_file(data), "keep me too\n");
  EXPECT_NO_THROW(check_distinct_files({job, data, (dir / "t").string(), ""}));
}

}  // namespace
}  // namespace loomkin::driver
