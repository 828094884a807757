// The analysis programs run from the built CLI: report frame, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "loomkin/driver.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

// These tests run the built command-line program, and in one place call a recording entry point
// directly, then check exit statuses, console text and the reports left on disk. Most start with a
// fresh scratch directory, where write_job puts a tiny job and data file, and run the program
// there so that short relative names work. The report checks go by line and column, so they depend
// on the exact page layout. The last test instead runs the bundled example three times through
// example_report and compares the masked terse reports line by line.
const std::string kCli = LOOMKIN_CLI;

// A job whose analysis sections hold no analysis.
void write_job(const std::filesystem::path& dir) {
  // The five cards written here, CC, FM and three <EOF>, are what the listing test finds again
  // after its JOBFILE banner; adding or dropping one changes the line count expected there.
  test::write_file(dir / "job.txt",
                   "CC data\nFM (F4.0,1X,I1,1X,F6.2) ID PO PH\n<EOF>\n<EOF>\n<EOF>\n");
  // Each record follows the FM card: four columns of ID, a blank, one digit of PO, a blank, six
  // columns of PH. So "   1 2  11.40" reads as ID 1, PO 2, PH 11.40.
  test::write_file(dir / "data.txt", "   1 1  10.20\n   1 2  11.40\n   1 3  10.90\n");
}

// A failed ASSERT here leaves only this helper, not the test that called it, so callers check the
// line count again before indexing further.
void expect_first_header(const std::vector<std::string>& lines, const std::string& title) {
  ASSERT_GE(lines.size(), 3u);
  // The header fills 132 columns: the 13-character title starts at column 60 (0-based), and the
  // 12-character version text at 120 ends the line.
  ASSERT_EQ(lines[0].size(), 132u);
  EXPECT_EQ(lines[0][2], '-');  // DD-MON-YY
  EXPECT_EQ(lines[0].substr(60, 13), title);
  EXPECT_EQ(lines[0].substr(120), "VERSION 2/89");
  EXPECT_EQ(lines[1], std::string(33, ' ') + "LOOMKIN " + LOOMKIN_VERSION);
  EXPECT_EQ(lines[2], "");
}

TEST(Loom3a, WritesHeadersAndTheFileListOnBothReports) {
  auto dir = test::scratch_dir();
  write_job(dir);
  auto run = test::run_command(kCli + " 3a job.txt data.txt terse.txt prolix.txt", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  auto terse = test::read_lines(dir / "terse.txt");
  expect_first_header(terse, "L O O M - 3 A");
  ASSERT_GE(terse.size(), 8u);
  EXPECT_EQ(terse[3], "");
  EXPECT_EQ(terse[4], " JOB FILE:           job.txt");
  EXPECT_EQ(terse[5], " DATA FILE:          data.txt");
  EXPECT_EQ(terse[6], " TERSE OUTPUT FILE:  terse.txt");
  EXPECT_EQ(terse[7], " PROLIX OUTPUT FILE: prolix.txt");
  auto prolix = test::read_lines(dir / "prolix.txt");
  ASSERT_GE(prolix.size(), 3u);
  // The prolix report's first line carries a form feed in front, which the terse one lacks; hence
  // 133 characters, and the title at 61 instead of 60.
  EXPECT_EQ(prolix[0].size(), 133u);
  EXPECT_EQ(prolix[0][0], '\f');
  EXPECT_EQ(prolix[0].substr(61, 13), "L O O M - 3 A");
}

TEST(Loom3a, BlankProlixNameSendsTheProlixReportToStandardOutput) {
  auto dir = test::scratch_dir();
  write_job(dir);
  auto run = test::run_command(kCli + " 3a job.txt data.txt terse.txt", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("L O O M - 3 A"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "prolix.txt"));
  auto terse = test::read_file(dir / "terse.txt");
  EXPECT_NE(terse.find(" TERSE OUTPUT FILE:  terse.txt\n"), std::string::npos);
  EXPECT_EQ(terse.find("PROLIX OUTPUT FILE"), std::string::npos);
}

TEST(Loom3b, EndsWithTheJobFileListing) {
  auto dir = test::scratch_dir();
  write_job(dir);
  auto run = test::run_command(kCli + " 3b job.txt data.txt terse.txt prolix.txt", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  auto terse = test::read_lines(dir / "terse.txt");
  expect_first_header(terse, "L O O M - 3 B");
  // The whole line must match, since the positions below are counted from it.
  auto banner = std::find(
      terse.begin(), terse.end(),
      " > > > > > > > > > > > > > > > > > > > > JOBFILE > > > > > > > > > > > > > > > > > > > >");
  ASSERT_NE(banner, terse.end());
  EXPECT_EQ(banner[-3][0], '\f');  // a new page before the listing
  // Seven lines from the banner to the end: the banner, a blank and the five cards of write_job.
  // Nothing may follow the listing.
  ASSERT_EQ(terse.end() - banner, 7);
  EXPECT_EQ(banner[1], "");
  EXPECT_EQ(banner[2].substr(0, 8), " CC data");
  // One leading blank and the card padded to 80 columns.
  EXPECT_EQ(banner[2].size(), 81u);
  EXPECT_EQ(banner[4], " <EOF>");
  EXPECT_EQ(banner[5], " <EOF>");
  EXPECT_EQ(banner[6], " <EOF>");
}

struct ExitCase {
  const char* arguments;
  int status;
  const char* in_output;  // on the console or on standard error
};

class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

// Standard output and standard error are searched as one text, so a case need not say which stream
// carries its message.
TEST_P(ExitStatus, TellsCompletedStoppedAndUsageErrorsApart) {
  auto dir = test::scratch_dir();
  write_job(dir);
  auto run = test::run_command(kCli + " " + GetParam().arguments, dir);
  EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find(GetParam().in_output), std::string::npos) << run.out << run.err;
}

// Status 0 is a completed run or a request for information, 1 a run stopped over its files, 2 a
// command line that cannot be used. The cases take three or four file names, refuse one or five,
// and accept a flag before or after the names.
INSTANTIATE_TEST_SUITE_P(
    Cli,
    ExitStatus,
    ::testing::Values(ExitCase{"3a job.txt data.txt t.txt p.txt", 0, ""},
                      ExitCase{"3a job.txt data.txt t.txt p.txt --no-polish", 0, ""},
                      ExitCase{"3b --no-polish job.txt data.txt t.txt", 0, ""},
                      ExitCase{"--version", 0, ""},
                      ExitCase{"3a --help", 0, ""},
                      ExitCase{"3b --per-family job.txt data.txt t.txt p.txt", 0, ""},
                      ExitCase{"3a missing.txt data.txt t.txt", 1,
                               "LOOMKIN: THE JOB FILE missing.txt CANNOT BE READ: No such file or "
                               "directory -- SEE THE TERSE REPORT t.txt"},
                      ExitCase{"3b job.txt nodata.txt t.txt", 1,
                               "LOOMKIN: THE DATA FILE nodata.txt CANNOT BE READ"},
                      ExitCase{"3b job.txt . t.txt", 1,
                               "LOOMKIN: THE DATA FILE . CANNOT BE READ: IT IS A DIRECTORY"},
                      ExitCase{"3a job.txt data.txt job.txt", 1, ""},
                      ExitCase{"", 2, "usage: loomkin"},
                      ExitCase{"3a job.txt", 2, "usage:"},
                      ExitCase{"3a a b c d e", 2, "usage:"},
                      ExitCase{"frobnicate", 2, "unknown command"}));

// Paths far beyond the 60 characters of the analysis programs' arguments:
// the CLI and the recording entry points take them whole.
TEST(Loom3a, CliAndRecordingEntryPointTakeNamesOfAnyLength) {
  // The directory name alone has 3 + 90 = 93 characters; with a slash and "job.txt" that makes
  // 101, above the 100 asserted below even before the scratch path counts.
  auto dir = test::scratch_dir() / std::string(3, 'x').append(90, 'y');
  std::filesystem::create_directories(dir);
  write_job(dir);
  const auto name = [&](const char* file) { return (dir / file).string(); };
  ASSERT_GT(name("job.txt").size(), 100u);
  auto run = test::run_command(kCli + " 3a '" + name("job.txt") + "' '" + name("data.txt") +
                                   "' '" + name("terse.txt") + "' '" + name("prolix.txt") + "'",
                               dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::read_lines(dir / "terse.txt").at(4), " JOB FILE:           " + name("job.txt"));

  std::filesystem::remove(dir / "terse.txt");
  const std::int32_t polish = 1, starts = 0;
  // The entry point takes its numbers by address, hence the named constants. The strings returned
  // by name() are temporaries that live until the end of this statement, so their pointers hold
  // for the whole call.
  loom3aj_(name("job.txt").c_str(), name("data.txt").c_str(), name("terse2.txt").c_str(),
           name("prolix2.txt").c_str(), name("run.json").c_str(), &polish, &starts);
  auto terse = test::read_lines(dir / "terse2.txt");
  ASSERT_GE(terse.size(), 8u);
  EXPECT_EQ(terse[4], " JOB FILE:           " + name("job.txt"));
  EXPECT_EQ(terse[6], " TERSE OUTPUT FILE:  " + name("terse2.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "run.json"));
}

TEST(Loom3a, RefusesToOverwriteTheJobFile) {
  auto dir = test::scratch_dir();
  write_job(dir);
  auto before = test::read_file(dir / "job.txt");
  // "./job.txt" spells the job file differently, so comparing the names as text would not find the
  // clash.
  auto run = test::run_command(kCli + " 3a job.txt data.txt ./job.txt", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("FILES: THE TERSE OUTPUT FILE IS THE JOB FILE"), std::string::npos);
  // The refusal has to come before the output is opened for writing, which would already empty the
  // job file.
  EXPECT_EQ(test::read_file(dir / "job.txt"), before);
}

// The terse report of the bundled example run in its own directory (the same
// file names every time), date stamps and CPU minutes masked.
std::vector<std::string> example_report(const std::string& job, const std::string& flags) {
  const auto dir = test::scratch_dir();
  test::write_file(dir / "nuclear.job", job);
  std::filesystem::copy_file(LOOMKIN_EXAMPLES "/nuclear.dat", dir / "nuclear.dat");
  const auto run =
      test::run_command(kCli + " 3a nuclear.job nuclear.dat t.txt p.txt " + flags, dir);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(run.status, 0) << run.err;
  return test::mask_run_stamps(test::read_lines(dir / "t.txt"));
}

// --no-polish is POLISH=0 on every IT card: the same reports, no polish line;
// without either, every analysis is polished.
TEST(Loom3a, NoPolishFlagFitsEveryAnalysisAsPolishZeroDoes) {
  const std::string job = test::read_file(LOOMKIN_EXAMPLES "/nuclear.job");
  // The match runs from "IT (" to the first closing parenthesis and the option group goes right
  // behind it: "IT (A,B)" becomes "IT (A,B)(POLISH=0)".
  const std::string polish_off =
      std::regex_replace(job, std::regex(R"((IT \([^)]*\)))"), "$1(POLISH=0)");
  // Had the pattern matched no card, the carded run would be an ordinary polished one.
  ASSERT_NE(polish_off, job);
  const auto flagged = example_report(job, "--no-polish");
  const auto carded = example_report(polish_off, "");
  const auto polished = example_report(job, "");
  auto polish_lines = [](const std::vector<std::string>& lines) {
    return std::ranges::count_if(
        lines, [](const std::string& l) { return l.starts_with(" POLISHED: -2 LN L FELL BY "); });
  };
  EXPECT_EQ(polish_lines(flagged), 0);
  // Three lines here show that the prefix does match the report's wording, so the zero above means
  // no polish took place.
  EXPECT_EQ(polish_lines(polished), 3);
  // The reports differ only in the echoed IT cards.
  ASSERT_EQ(flagged.size(), carded.size());
  for (std::size_t i = 0; i < flagged.size(); ++i) {
    // Only the carded report echoes the added text, so it decides which lines to skip; every other
    // line must be identical.
    if (carded[i].ends_with("(POLISH=0)")) continue;
    EXPECT_EQ(flagged[i], carded[i]) << "line " << i + 1;
  }
}

}  // namespace
}  // namespace loomkin
