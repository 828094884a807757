// Hostile job files run through the CLI: each ends with the reports of the
// same job written plainly, or with exit status 1 and a message naming what is
// wrong; never with a sanitizer report.
#include <gtest/gtest.h>

#include <string>

#include "hostile_run.h"

namespace loomkin::robustness {
namespace {

TEST(HostileJobFile, WithoutANewlineAtTheEndReadsAsWritten) {
  std::string job = example_job();
  ASSERT_EQ(job.back(), '\n');
  job.pop_back();
  expect_same_reports("no_newline", {job, example_data()}, {example_job(), example_data()});
}

TEST(HostileJobFile, CrLfJobAndDataFilesReadAsPlainNewlines) {
  expect_same_reports(
      "crlf", {replaced(example_job(), "\n", "\r\n"), replaced(example_data(), "\n", "\r\n")},
      {example_job(), example_data()});
}

// A stopped job: status 1, the job-file error on the console, and the
// complaint in the terse report next to the echo of the card.
void expect_job_file_error(const ProgramRun& run, const std::string& complaint) {
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("LOOM-3A: ERROR IN JOB FILE"), std::string::npos) << run.result.out;
  EXPECT_NE(run.terse.find("JOB FILE:           job.txt"), std::string::npos);
  EXPECT_NE(run.terse.find(complaint), std::string::npos) << run.terse;
  EXPECT_NE(run.terse.find("ERROR IN CARD -- SYNTAX CHECKING CONTINUES..."), std::string::npos);
  expect_clean(run);
}

TEST(HostileJobFile, NulBytesInACardAreAnErrorOfThatCard) {
  const std::string job = replaced(example_job(), "ID PO", std::string("ID\0PO", 5));
  expect_job_file_error(run_program("3a", "nul", job, example_data()),
                        "** ILLEGAL DELIMITER BETWEEN VARIABLE NAMES **");
}

TEST(HostileJobFile, AFormatRepeatCountOfTheLargestIntegerIsRefused) {
  const std::string job = replaced(example_job(), "(F4.0,1X,I1,1X,F6.2,1X,F6.2)",
                                   "(2147483647F4.0,1X,I1,1X,F6.2,1X,F6.2)");
  expect_job_file_error(run_program("3a", "repeat", job, example_data()),
                        "** MORE THAN 20 DATA FIELDS IN FORMAT **");
}

// Trailing blanks do not make a line long; text beyond column 256 would be
// lost, so its card is refused.
TEST(HostileJobFile, LinesLongerThan256Characters) {
  const std::string fm = "FM (F4.0,1X,I1,1X,F6.2,1X,F6.2) ID PO PH IN";
  expect_same_reports("blank_tail",
                      {replaced(example_job(), fm, fm + std::string(300, ' ')), example_data()},
                      {example_job(), example_data()});
  const std::string cut =
      replaced(example_job(), "ID PO PH IN", "ID PO PH" + std::string(256, ' ') + "IN");
  expect_job_file_error(run_program("3a", "long", cut, example_data()),
                        "** CARD LONGER THAN 256 CHARACTERS **");
}

}  // namespace
}  // namespace loomkin::robustness
