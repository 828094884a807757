// The analysis commands of the CLI, run as a user runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "robustness/hostile_run.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin::cli {
namespace {

struct CommandRun {
  test::CommandResult result;
  std::string terse;
};

CommandRun run_in(const std::filesystem::path& dir, const std::string& arguments) {
  CommandRun run;
  run.result = test::run_command(std::string(LOOMKIN_CLI) + " " + arguments, dir);
  run.terse = test::mask_run_stamps(test::read_file(dir / "terse.txt"));
  run.result.out = test::mask_run_stamps(run.result.out);
  return run;
}

// A blank PROLIX, like a missing one, sends the prolix report to standard
// output and writes no file.
TEST(AnalysisCommand, ABlankProlixNameSendsTheProlixReportToStandardOutput) {
  const auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", robustness::example_job());
  test::write_file(dir / "data.txt", robustness::example_data());
  for (const char* program : {"3a", "3b"}) {
    SCOPED_TRACE(program);
    const std::string files = std::string(program) + " job.txt data.txt terse.txt";
    const CommandRun missing = run_in(dir, files);
    ASSERT_EQ(missing.result.status, 0) << missing.result.err;
    ASSERT_NE(missing.result.out.find("INPUT FORMAT:"), std::string::npos);  // the field table
    for (const char* blank : {"''", "'   '"}) {
      SCOPED_TRACE(blank);
      const CommandRun got = run_in(dir, files + " " + blank);
      EXPECT_EQ(got.result.status, 0) << got.result.err;
      EXPECT_EQ(got.result.err, missing.result.err);
      EXPECT_EQ(got.result.out, missing.result.out);
      EXPECT_EQ(got.terse, missing.terse);
      EXPECT_FALSE(std::filesystem::exists(dir / "   "));
    }
  }
}

// A run that stops leaves its terse report complete up to the stop, however
// much was written before it: here the echo of a job file of 1.3 MB (more
// than a report unit buffers) and the coding error in the third record.
TEST(AnalysisCommand, AStoppedRunLeavesItsReportCompleteUpToTheStop) {
  const auto dir = test::scratch_dir();
  std::string job;
  std::string echoed;
  constexpr int kComments = 30000;
  for (int card = 1; card <= kComments; ++card) {
    char text[64];
    std::snprintf(text, sizeof text, "CC  comment card number %06d of the job\n", card);
    job += text;
    echoed += std::string(" ") + text;
  }
  job += "FM (F2.0,1X,F1.0,1X,F4.1) ID PO PH\n<EOF>\nPA ()\nIT (UPF)\n<EOF>\n<EOF>\n";
  test::write_file(dir / "job.txt", job);
  test::write_file(dir / "data.txt", " 1 1 10.0\n 1 3 11.0\n 1 7 12.0\n");
  const CommandRun run = run_in(dir, "3a job.txt data.txt terse.txt prolix.txt");
  EXPECT_EQ(run.result.status, 1) << run.result.err;
  const std::size_t echo = run.terse.find(echoed);
  ASSERT_NE(echo, std::string::npos);
  EXPECT_EQ(run.terse.substr(echo + echoed.size()),
            " FM (F2.0,1X,F1.0,1X,F4.1) ID PO PH\n"
            " ** INVALID POSITION CODE **  7.\n"
            " ** IN DATA FILE data.txt, RECORD 3 **\n");
}

// A usage error names the argument at fault, writes nothing and exits 2.
TEST(AnalysisCommand, AUsageErrorNamesTheOffendingArgument) {
  const auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", robustness::example_job());
  test::write_file(dir / "data.txt", robustness::example_data());
  struct Case {
    const char* arguments;
    const char* problem;
  };
  const Case cases[] = {
      {"3a job.txt data.txt terse.txt --jsn run.json", "loomkin 3a: unknown option '--jsn'"},
      {"3b job.txt data.txt terse.txt prolix.txt --jsn", "loomkin 3b: unknown option '--jsn'"},
      {"3a job.txt data.txt terse.txt -x", "loomkin 3a: unknown option '-x'"},
      {"3a job.txt data.txt terse.txt prolix.txt extra.txt",
       "loomkin 3a: unexpected argument 'extra.txt': expected JOB DATA TERSE [PROLIX]"},
      {"3a job.txt data.txt", "loomkin 3a: expected JOB DATA TERSE [PROLIX]"},
      {"3a job.txt data.txt terse.txt --json", "loomkin 3a: --json needs a file name"},
      {"3a job.txt data.txt terse.txt --starts 0", "loomkin 3a: --starts needs a count"},
      {"hetero --records a.json b.json --names R12 --jsn r.txt",
       "loomkin hetero: unknown option '--jsn'"},
      {"simulate --out s --famlies 3", "loomkin simulate: unknown option --famlies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandResult got =
        test::run_command(std::string(LOOMKIN_CLI) + " " + c.arguments, dir);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err.rfind(c.problem, 0), 0u) << got.err;
    EXPECT_NE(got.err.find("usage: loomkin"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "terse.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "s.dat"));
  }
}

}  // namespace
}  // namespace loomkin::cli
