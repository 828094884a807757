// Hostile data files run through the CLI with the example job: each ends with
// the reports of the same records written plainly.
#include <gtest/gtest.h>

#include <string>

#include "hostile_run.h"

namespace loomkin::robustness {
namespace {

// The last record stops in the middle of its last field: it is read as the
// short record it is, not lost.
TEST(HostileDataFile, EndingInsideARecordReadsTheShortRecord) {
  std::string data = example_data();
  ASSERT_EQ(data.back(), '\n');
  data.resize(data.size() - 4);  // drops the field's last digits and the newline
  expect_same_reports("cut", {example_job(), data}, {example_job(), data + "\n"});
}

// One line of 100000 characters: a record whose fields lie in its first
// columns, then blanks and text beyond every field of the FORMAT.
TEST(HostileDataFile, OneVeryLongLineIsOneRecord) {
  const std::string first = example_data().substr(0, example_data().find('\n'));
  std::string line = first + std::string(100000, ' ');
  line.replace(90000, 4, "JUNK");
  expect_same_reports("long_line", {example_job(), line + "\n"}, {example_job(), first + "\n"});
}

}  // namespace
}  // namespace loomkin::robustness
