#include "io/page_header.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "host/cpu_clock.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::io {
namespace {

TEST(PageHeader, SpacesTheTitleAroundColumn49AndRightAlignsTheVersion) {
  header("LOOM-3A", "VERSION 2/89");
  std::string hdr(header_text());
  ASSERT_EQ(hdr.size(), 114u);
  const std::string title = "LOOM-3A";
  // Letters sit two apart: seven span offsets 42 to 54, whose middle, 48, is column 49.
  for (std::size_t i = 0; i < title.size(); ++i) EXPECT_EQ(hdr[42 + 2 * i], title[i]) << i;
  EXPECT_EQ(hdr.substr(102), "VERSION 2/89");
  EXPECT_EQ(hdr.find_first_not_of(' '), 42u);
  EXPECT_EQ(hdr.substr(42, 13), "L O O M - 3 A");
}

TEST(PageHeader, RefusesTooLongTitleOrVersion) {
  // 48 and 18 characters are the longest accepted; one more of either stops the run.
  EXPECT_NO_THROW(header(std::string(48, 'T'), std::string(18, 'V')));
  try {
    header(std::string(49, 'T'), "V");
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_EQ(stop.text(), "");
    EXPECT_STREQ(stop.what(), "HEADER: MESSAGE TOO LONG");
  }
  try {
    header("T", std::string(19, 'V'));
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "HEADER: VERSION TOO LONG");
  }
}

TEST(PageHeader, DateStampHasTheFixedShape) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  // Months count from 0, so 2 is MAR; the hour is padded with a blank, the other fields with a
  // zero.
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  auto stamp = date_stamp(t);
  EXPECT_EQ(std::string(stamp.data(), stamp.size()), "03-MAR-26  9:05:07");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_year = 2000 - 1900;
  stamp = date_stamp(t);
  EXPECT_EQ(std::string(stamp.data(), stamp.size()), "31-DEC-00 23:05:07");
}

TEST(PageHeader, LaterPagesStartWithAFormFeed) {
  auto file = test::scratch_dir() / "pages.txt";
  header("LOOM-3B", "VERSION 2/89");
  io::open(40, file.string(), io::OpenStatus::unknown);
  eject(40);  // the first page of this process may have been written by an earlier test
  eject(40);
  io::close(40);
  auto lines = test::read_lines(file);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3].size(), 133u);
  // Each page heading takes three lines, so the second starts at index 3. The heading text follows
  // the form feed and 18 more characters: 19 + 114 = 133.
  EXPECT_EQ(lines[3][0], '\f');
  EXPECT_EQ(lines[3].substr(19), std::string(header_text()));
  EXPECT_EQ(lines[4], std::string(33, ' ') + "LOOMKIN " + LOOMKIN_VERSION);
  EXPECT_EQ(lines[5], "");
}

// The process's user seconds, read apart from the library's clock.
double user_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec);
}

// Busy until the process has used 0.05 s of CPU, however fast the machine is
// (the test program's timeout bounds it).
TEST(Timer, MeasuresUserMinutesOfTheLap) {
  timer();
  const double start = user_seconds();
  volatile double sink = 0;
  while (user_seconds() - start < 0.05)
    for (int i = 0; i < 10'000; ++i) sink = sink + 1e-9 * i;
  double busy = timer();
  EXPECT_GE(busy * 60.0, 0.05 - 1e-6);
  EXPECT_LT(busy, 1.0);  // minutes, not seconds
  host::read_cpu_clock();  // a reading in between starts a new lap
  EXPECT_LT(timer(), busy);
}

}  // namespace
}  // namespace loomkin::io
