#include "io/record_io.h"

#include <gtest/gtest.h>

#include "host/stop.h"
#include "support/test_support.h"

namespace loomkin::io {
namespace {

TEST(RecordIo, WritesAndStopsOnErrors) {
  auto dir = test::scratch_dir();
  auto f = (dir / "a.txt").string();
  test::write_file(f, "0123456789\n0123456789\n0123456789\n");
  open(30, f, OpenStatus::unknown);
  write(30, "(1X,A,I5)", "AB", 42);
  write(30, "(1X,3F8.3)", std::vector<double>{1, 2, 3, 4});
  close(30);
  EXPECT_EQ(test::read_file(f), " AB   42\n    1.000   2.000   3.000\n    4.000\n");
  open(31, f, OpenStatus::old_file);
  std::int32_t i = 0;
  EXPECT_THROW(read(31, "(I3)", i), host::Stop);
  EXPECT_THROW(open(32, (dir / "missing").string(), OpenStatus::old_file), host::Stop);
  EXPECT_THROW(write(200, "(A)", "x"), host::Stop);
  EXPECT_THROW(write(31, "(Q5", "x"), host::Stop);
  close(31);
}

}  // namespace
}  // namespace loomkin::io
