// A run interrupted by its host at a safe point: the C++ frames unwind, the
// files are closed, the record says so, and the next run is the run it would
// have been.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/run_record.h"
#include "host/interrupt.h"
#include "io/record_io.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

const std::string kSmallJob = LOOMKIN_TEST_DATA "/fit3a/small.job";
const std::string kSmallData = LOOMKIN_TEST_DATA "/fit3a/small.dat";

// An interrupt source that asks the run to stop at its n-th look.
int looks = 0;
int interrupt_at = 0;
bool nth_look() { return ++looks == interrupt_at; }

// The host's source for one scope; none afterwards.
struct InterruptAt {
  explicit InterruptAt(int n) {
    looks = 0;
    interrupt_at = n;
    host::set_interrupt_source(nth_look);
  }
  InterruptAt(const InterruptAt&) = delete;
  InterruptAt& operator=(const InterruptAt&) = delete;
  ~InterruptAt() { host::set_interrupt_source(nullptr); }
};

// The terse report of the small job, run in `dir` (the report names its
// files, so every run writes the same ones).
std::vector<std::string> run_small_job(const std::filesystem::path& dir,
                                       driver::RunRecord& record) {
  driver::run_job(driver::Program::loom3a,
                  {kSmallJob, kSmallData, (dir / "terse.txt").string(),
                   (dir / "prolix.txt").string()},
                  record);
  return test::mask_run_stamps(test::read_lines(dir / "terse.txt"));
}

TEST(Interrupt, StopsTheRunAtASafePointAndTheNextRunIsRight) {
  const auto dir = test::scratch_dir();
  driver::RunRecord fresh;
  const auto expected = run_small_job(dir, fresh);
  ASSERT_TRUE(fresh.complete);
  // The first look is at the first data record, the next ones after the
  // evaluations of the first fit and, later, of the second.
  for (int n : {1, 2, 40, 200}) {
    SCOPED_TRACE(n);
    driver::RunRecord record;
    {
      InterruptAt source(n);
      EXPECT_THROW(run_small_job(dir, record), host::Interrupted);
      EXPECT_EQ(looks, n);
    }
    EXPECT_FALSE(record.complete);
    ASSERT_TRUE(record.stop.has_value());
    EXPECT_EQ(record.stop->text, "INTERRUPTED");
    EXPECT_LE(record.analyses.size(), fresh.analyses.size());
    for (int unit = 50; unit <= 53; ++unit) EXPECT_FALSE(io::inquire(unit).connected) << unit;

    driver::RunRecord again;
    EXPECT_EQ(run_small_job(dir, again), expected);
    ASSERT_TRUE(again.complete);
    ASSERT_EQ(again.analyses.size(), fresh.analyses.size());
  }
}

TEST(Interrupt, ASourceThatNeverAsksChangesNothing) {
  const auto dir = test::scratch_dir();
  driver::RunRecord fresh;
  const auto expected = run_small_job(dir, fresh);
  driver::RunRecord watched;
  InterruptAt never(0);
  EXPECT_EQ(run_small_job(dir, watched), expected);
  EXPECT_GT(looks, 100);  // the data step and every evaluation looked
}

}  // namespace
}  // namespace loomkin
