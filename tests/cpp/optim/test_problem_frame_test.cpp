// The machine precision of the test problems and the termination lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/stop.h"
#include "io/record_io.h"
#include "optim/test_problems.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

TEST(MachineEpsilon, IsTwoToTheMinus53InStrictDouble) {
  // 2^-53 is half the distance from 1 to the next double. A power of two is held exactly, so the
  // comparison needs no tolerance.
  EXPECT_EQ(machine_epsilon(), std::ldexp(1.0, -53));
  EXPECT_NEAR(std::sqrt(machine_epsilon()), 1.0537e-8, 1e-12);
}

TEST(TerminationLine, EveryCodeOfTheSetAndAStopBeyond) {
  auto dir = loomkin::test::scratch_dir();
  io::open(31, (dir / "lines.txt").string(), io::OpenStatus::unknown);
  for (int idg = 0; idg <= 10; ++idg) write_termination_line(31, idg, 10);
  // The last argument is the highest code accepted: 10 was written above under a limit of 10 and
  // is refused here under 9.
  for (int bad : {-1, 10}) {
    try {
      write_termination_line(31, bad, 9);
      FAIL() << bad;
    } catch (const host::Stop& s) {
      // The message of this stop is carried by what(), while text() stays empty.
      EXPECT_EQ(s.text(), "");
      EXPECT_STREQ(s.what(), "INVALID IDG");
    }
  }
  io::close(31);
  const auto lines = loomkin::test::read_lines(dir / "lines.txt");
  // Eleven lines for eleven valid codes also show that the two refused calls wrote nothing, and
  // they let lines[idg] be read as the line of code idg.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[2],
            "          *** ACCUMULATION OF ROUNDING ERRORS PREVENTS FURTHER PROGRESS ***");
  EXPECT_EQ(
      lines[3],
      "          *** ALL SIGNIFICANT DIGITS LOST THROUGH CANCELLATION IN OPTIMAL CONDITIONING ***");
  EXPECT_EQ(lines[10], "          *** UNABLE TO MEET TOLERANCE ON CONSTRAINT VIOLATION ***");
}

}  // namespace
}  // namespace loomkin::optim
