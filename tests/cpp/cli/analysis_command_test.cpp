// The analysis commands of the CLI, run as a user runs them.
#include <gtest/gtest.h>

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
