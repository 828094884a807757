/*
 * Runs the hetero command as a separate process in a scratch directory and checks its exit status,
 * its messages and the files it writes. Status 0 is a completed run, 1 a run that stopped, and 2 a
 * usage error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace loomkin::test {
namespace {

const std::filesystem::path kData = std::filesystem::path(LOOMKIN_TEST_DATA) / "pooling";

// Output names in the arguments are relative, so they land in the directory that run_command is
// given.
std::string hetero(const std::string& args) { return std::string(LOOMKIN_CLI) + " hetero " + args; }

TEST(HeteroCommand, ReportsTheFixtureAndExitsCompleted) {
  auto dir = scratch_dir();
  CommandResult run =
      run_command(hetero((kData / "estimates.txt").string() + " " +
                         (kData / "descriptions.txt").string() + " report.txt pooled.txt"),
                  dir);
  EXPECT_EQ(run.status, 0) << run.err;
  auto report = read_lines(dir / "report.txt");
  // The 11 fixed lines and one for each of two groups; the pooled file has 2 heading lines and the
  // same two groups.
  ASSERT_EQ(report.size(), 13u);
  EXPECT_EQ(report[6].substr(0, 14), "    1 SIBLINGS");
  EXPECT_EQ(report[6].substr(55), "    0.3662  250.00     5.108     4.930        2");
  EXPECT_EQ(report[7].substr(0, 13), "    2 SPOUSES");
  EXPECT_EQ(read_lines(dir / "pooled.txt").size(), 4u);
}

TEST(HeteroCommand, NoDataIsAStoppedRun) {
  auto dir = scratch_dir();
  write_file(dir / "empty.txt", "");
  CommandResult run = run_command(
      hetero("empty.txt " + (kData / "descriptions.txt").string() + " report.txt pooled.txt"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("STOP NO DATA statement executed"), std::string::npos) << run.err;
  // The report is written in full, without group lines, before the stop ends the process.
  EXPECT_EQ(read_lines(dir / "report.txt").size(), 11u);
}

TEST(HeteroCommand, RefusesAReportThatIsAnInputAndBadUsage) {
  auto dir = scratch_dir();
  write_file(dir / "est.txt", "1 0.5 10 0\n");
  // The leading ./ spells the same file differently, so comparing the names as text would not find
  // the clash.
  CommandResult same = run_command(
      hetero("est.txt " + (kData / "descriptions.txt").string() + " ./est.txt pooled.txt"), dir);
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("HETEROGENEITY: THE REPORT FILE IS THE ESTIMATES FILE"),
            std::string::npos)
      << same.err;
  // An unchanged input shows that the refusal comes before the report is opened for writing.
  EXPECT_EQ(read_file(dir / "est.txt"), "1 0.5 10 0\n");
  EXPECT_EQ(run_command(hetero("a b c"), dir).status, 2);
  CommandResult help = run_command(hetero("--help"), dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: loomkin hetero ESTIMATES DESCRIPTIONS REPORT POOLED"),
            std::string::npos);
}

}  // namespace
}  // namespace loomkin::test
