// Runs the CLI on hostile files written to a scratch directory and reads back
// what it left: exit status, console streams and both reports.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin::robustness {

// A small job and its data file: two nuclear families, a LOOM-3A and a LOOM-3B
// analysis.
inline std::string example_job() {
  return test::read_file(LOOMKIN_TEST_DATA "/robustness/nuclear.job");
}
inline std::string example_data() {
  return test::read_file(LOOMKIN_TEST_DATA "/robustness/nuclear.dat");
}

struct ProgramRun {
  test::CommandResult result;
  std::string terse;
  std::string prolix;
};

// Writes job.txt and data.txt into a directory of its own (`name`, under the
// test's scratch directory) and runs `loomkin <program> job.txt data.txt
// terse.txt prolix.txt` there.
inline ProgramRun run_program(const std::string& program,
                              const std::string& name,
                              const std::string& job,
                              const std::string& data) {
  const std::filesystem::path dir = test::scratch_dir() / name;
  std::filesystem::create_directories(dir);
  test::write_file(dir / "job.txt", job);
  test::write_file(dir / "data.txt", data);
  ProgramRun run;
  run.result = test::run_command(
      std::string(LOOMKIN_CLI) + " " + program + " job.txt data.txt terse.txt prolix.txt", dir);
  if (std::filesystem::exists(dir / "terse.txt"))
    run.terse = test::mask_run_stamps(test::read_file(dir / "terse.txt"));
  if (std::filesystem::exists(dir / "prolix.txt"))
    run.prolix = test::mask_run_stamps(test::read_file(dir / "prolix.txt"));
  return run;
}

inline void expect_clean(const ProgramRun& run) {
  EXPECT_EQ(run.result.err.find("Sanitizer"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("runtime error"), std::string::npos) << run.result.err;
}

struct JobAndData {
  std::string job, data;
};

// Each program on the hostile files completes with exactly the reports and
// console output it gives on the plain ones.
inline void expect_same_reports(const std::string& name,
                                const JobAndData& hostile,
                                const JobAndData& plain) {
  for (const std::string program : {"3a", "3b"}) {
    SCOPED_TRACE(program + " " + name);
    const ProgramRun expected =
        run_program(program, program + name + "_plain", plain.job, plain.data);
    const ProgramRun got = run_program(program, program + name, hostile.job, hostile.data);
    ASSERT_EQ(expected.result.status, 0) << expected.result.out << expected.result.err;
    EXPECT_EQ(got.result.status, 0) << got.result.out << got.result.err;
    EXPECT_EQ(got.result.out, expected.result.out);
    EXPECT_EQ(got.terse, expected.terse);
    EXPECT_EQ(got.prolix, expected.prolix);
    expect_clean(got);
  }
}

// Replaces every occurrence of `from` in `text`, which must hold one.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << "no '" << from << "' to replace";
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace loomkin::robustness
