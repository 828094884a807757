// The mask of what differs between runs, on the stamps the page header writes.
#include "support/run_stamps.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "io/page_header.h"

namespace loomkin::test {
namespace {

// Follows the stamp directly in the cases below and must survive the masking unchanged.
const std::string kHeader = "                                          L O O M - 3 A";

struct LineCase {
  const char* what;
  std::string line;
  std::string masked;
};

TEST(RunStamps, MaskTheHeaderStampAndTheCpuMinutesOnly) {
  const std::string date(kMaskedDate), cpu(kMaskedCpu);
  // The first five cases are masked; in the rest `masked` repeats `line`, since a near miss must
  // come back untouched. " 5-JAN-27" fails because a blank is accepted for the tens of the hour
  // but not of the day, and "05-JAN-27  9:05" has 15 of the 18 characters needed.
  const std::vector<LineCase> cases = {
      {"a later page", "\f31-DEC-00 23:05:07" + kHeader, "\f" + date + kHeader},
      {"the first page, an hour before ten", "05-JAN-27  9:05:58" + kHeader, date + kHeader},
      {"a leap day at midnight", "29-FEB-28  0:00:00", date},
      {"the CPU line", " OPTIMIZATION TOOK:        0.00 MIN. CPU TIME",
       " " + cpu + " MIN. CPU TIME"},
      {"a long fit", " OPTIMIZATION TOOK:     1234.56 MIN. CPU TIME", " " + cpu + " MIN. CPU TIME"},
      {"a stamp inside a line", " FAMILY 05-JAN-27  9:05:58", " FAMILY 05-JAN-27  9:05:58"},
      {"a month in lower case", "05-jan-27 09:05:58", "05-jan-27 09:05:58"},
      {"a one-digit day", " 5-JAN-27 09:05:58", " 5-JAN-27 09:05:58"},
      {"a short line", "05-JAN-27  9:05", "05-JAN-27  9:05"},
      {"a data record", "   1 1  10.20  11.40", "   1 1  10.20  11.40"},
      {"the words without a number", " OPTIMIZATION TOOK: NOTHING", " OPTIMIZATION TOOK: NOTHING"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(mask_run_stamps_in_line(c.line), c.masked) << c.what;
}

// Every stamp the page header can write, at every hour of every month.
TEST(RunStamps, MaskEveryStampThePageHeaderWrites) {
  for (int month = 0; month < 12; ++month) {
    for (int hour = 0; hour < 24; ++hour) {
      std::tm t{};
      // tm_year counts from 1900 and tm_mon from 0. Each month gets its own year and an odd day,
      // up to 23 December 2038, so the dates are valid in every month.
      t.tm_year = 2027 - 1900 + month;
      t.tm_mon = month;
      t.tm_mday = 1 + 2 * month;
      t.tm_hour = hour;
      t.tm_min = 59;
      t.tm_sec = 7;
      const auto stamp = io::date_stamp(t);
      // Built with an explicit length, so the stamp needs no terminating NUL.
      const std::string line = std::string(stamp.data(), stamp.size()) + kHeader;
      EXPECT_EQ(mask_run_stamps_in_line(line), std::string(kMaskedDate) + kHeader) << line;
    }
  }
}

// A process's first report has no form feed, its later ones have one: the
// mask makes the two alike. Text and lines are masked the same.
TEST(RunStamps, MakeAFirstAndALaterReportAlike) {
  // The two reports differ in the leading form feed, the width of the hour and the CPU minutes,
  // and in nothing else.
  const std::string first = "03-JAN-27  9:05:07" + kHeader +
                            "\n OPTIMIZATION TOOK:        0.01 MIN. CPU TIME\n"
                            "\f03-JAN-27  9:05:08" + kHeader + "\n";
  const std::string later = "\f03-JAN-27 10:15:59" + kHeader +
                            "\n OPTIMIZATION TOOK:        0.02 MIN. CPU TIME\n"
                            "\f03-JAN-27 10:16:00" + kHeader + "\n";
  EXPECT_EQ(mask_run_stamps(first), mask_run_stamps(later));
  // Equality of the two alone would also hold if the mask erased everything, so the exact text is
  // pinned. The form feed before the second page stays.
  EXPECT_EQ(mask_run_stamps(first), std::string(kMaskedDate) + kHeader + "\n " +
                                        std::string(kMaskedCpu) + " MIN. CPU TIME\n\f" +
                                        std::string(kMaskedDate) + kHeader + "\n");
  // In the vector form just the front element loses its form feed; the second line keeps its own.
  const std::vector<std::string> lines = {"\f03-JAN-27  9:05:07", "\f03-JAN-27  9:05:08"};
  EXPECT_EQ(mask_run_stamps(lines),
            (std::vector<std::string>{std::string(kMaskedDate), "\f" + std::string(kMaskedDate)}));
}

}  // namespace
}  // namespace loomkin::test
