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

}  // namespace
}  // namespace loomkin::cli
