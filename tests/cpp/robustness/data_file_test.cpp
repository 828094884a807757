// Hostile data files run through the CLI with the example job: each ends with
// the reports of the same records written plainly.
#include <gtest/gtest.h>

#include <string>

#include "hostile_run.h"

namespace loomkin::robustness {
namespace {

void expect_same_reports(const std::string& name,
                         const std::string& hostile,
                         const std::string& plain) {
  for (const char* program : {"3a", "3b"}) {
    SCOPED_TRACE(std::string(program) + " " + name);
    const ProgramRun expected =
        run_program(program, std::string(program) + name + "_plain", example_job(), plain);
    const ProgramRun got =
        run_program(program, std::string(program) + name, example_job(), hostile);
    EXPECT_EQ(got.result.status, expected.result.status) << got.result.out << got.result.err;
    EXPECT_EQ(got.result.out, expected.result.out);
    EXPECT_EQ(got.terse, expected.terse);
    EXPECT_EQ(got.prolix, expected.prolix);
    EXPECT_EQ(got.result.err.find("Sanitizer"), std::string::npos) << got.result.err;
  }
}

// The last record stops in the middle of its last field: it is read as the
// short record it is, not lost.
TEST(HostileDataFile, EndingInsideARecordReadsTheShortRecord) {
  std::string data = example_data();
  ASSERT_EQ(data.back(), '\n');
  data.resize(data.size() - 4);  // drops the field's last digits and the newline
  expect_same_reports("cut", data, data + "\n");
}

// One line of 100000 characters: a record whose fields lie in its first
// columns, then blanks and text beyond every field of the FORMAT.
TEST(HostileDataFile, OneVeryLongLineIsOneRecord) {
  const std::string first = example_data().substr(0, example_data().find('\n'));
  std::string line = first + std::string(100000, ' ');
  line.replace(90000, 4, "JUNK");
  expect_same_reports("long_line", line + "\n", first + "\n");
}

}  // namespace
}  // namespace loomkin::robustness
