// Where the record goes: refused names, the CLI option, and a document that
// replaces the file's contents whole.
#include "driver/run_record_file.h"

#include <gtest/gtest.h>

#include <string>

#include "host/stop.h"
#include "support/test_support.h"

namespace loomkin::driver {
namespace {

const std::string kCli = LOOMKIN_CLI;

TEST(RunRecordFile, RefusesOneOfTheJobsFilesAndAFileItCannotCreate) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", "FM\n");
  const JobFileNames names{(dir / "job.txt").string(), (dir / "data.txt").string(),
                           (dir / "terse.txt").string(), ""};
  // In turn: the job file, the terse report, the job file again under a path spelled with ".", a
  // file in a directory that does not exist, and an empty name.
  for (const std::string& path :
       {names.job, names.terse, (dir / "." / "job.txt").string(), (dir / "none" / "r.json").string(),
        std::string()}) {
    try {
      RunRecordFile file(path, names);
      FAIL() << "accepted " << path;
    } catch (const host::Stop& stop) {
      // rfind with start position 0 can match at the very beginning only, so this tests the prefix
      // of the message.
      EXPECT_EQ(std::string(stop.what()).rfind("RUN RECORD: ", 0), 0u) << stop.what();
    }
  }
  EXPECT_EQ(test::read_file(dir / "job.txt"), "FM\n");  // not truncated
}

TEST(RunRecordFile, WriteReplacesTheWholeFile) {
  auto dir = test::scratch_dir();
  const auto path = (dir / "run.json").string();
  // The old contents are far longer than the new document; overwriting in place without truncation
  // would leave a tail of x that the comparison below catches.
  test::write_file(path, std::string(100000, 'x'));
  RunRecordFile file(path, {"job", "data", "terse", ""});
  RunRecord record;
  record.program = "LOOM-3A";
  ASSERT_TRUE(file.write(record));
  const std::string text = test::read_file(path);
  EXPECT_EQ(text, run_record_json(record));
  EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
}

TEST(RunRecordFile, CommandLineOptionIsCheckedBeforeTheRun) {
  auto dir = test::scratch_dir();
  struct Case {
    std::string args;
    std::string message;
  };
  // In "--json= p" the empty value after "=" must not be filled from the next word, and in the
  // last case a.json belongs to --json, which leaves two positional names where three are needed.
  for (const Case& c : {Case{"j d t --json", "--json needs a file name"},
                        Case{"j d t --json= p", "--json needs a file name"},
                        Case{"j d t --json a.json --json=b.json", "--json given twice"},
                        Case{"j d --json a.json", "expected JOB DATA TERSE [PROLIX]"}}) {
    auto run = test::run_command(kCli + " 3a " + c.args, dir);
    // The files j and d are not created here, yet the complaint is about the arguments and the
    // status is 2, not the 1 of a stopped job.
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
  }
  auto help = test::run_command(kCli + " 3b --help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--json FILE"), std::string::npos);
}

}  // namespace
}  // namespace loomkin::driver
