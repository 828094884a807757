#include "io/record_io.h"

#include <gtest/gtest.h>

#include <array>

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

TEST(RecordIo, ReadsASpanOfCharacterFields) {
  auto f = (test::scratch_dir() / "fields.txt").string();
  test::write_file(f, "AB12 C\n");
  open(30, f, OpenStatus::old_file);
  char text[3][4];
  std::array<CharField, 3> fields{CharField(text[0]), CharField(text[1]), CharField(text[2])};
  EXPECT_EQ(read(30, "(A2,A2,1X,A3)", std::span<const CharField>(fields)), ReadOutcome::record);
  close(30);
  EXPECT_EQ(std::string(&text[0][0], 12), "AB  12  C   ");
}

}  // namespace
}  // namespace loomkin::io
