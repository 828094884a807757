#include "input/family_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "loomkin/input.h"

namespace loomkin::input {
namespace {

// Family f (1-based) of the tables below: a father with an index and
// `children` children without one, the values f + k/8 (k = 0, 1, ...), so
// that a value lost, moved or rounded differently shows.
struct TestFamily {
  std::array<std::int32_t, kFamilyVariables> counts;
  std::vector<double> values;
};
TestFamily test_family(int f, int children) {
  TestFamily t{{1, 1, 0, 0, children, 0}, {}};
  for (int k = 0; k < 2 + children; ++k) t.values.push_back(f + k / 8.0 + 1e-9);
  return t;
}

// Appends `families` test families of `children` children each; the
// outcome of the first append that was refused, or stored.
AppendOutcome append_families(int families, int children) {
  for (int f = 1; f <= families; ++f) {
    const TestFamily t = test_family(f, children);
    const AppendOutcome got = append_family(t.counts, t.values);
    if (got != AppendOutcome::stored) return got;
  }
  return AppendOutcome::stored;
}

// The job's families as the models read them match the test families value
// for value, each rounded to single precision.
void expect_test_families(const JobFamilies& got, int families, int children) {
  ASSERT_EQ(got.families, families);
  std::size_t next = 0;
  for (int f = 1; f <= families; ++f) {
    const TestFamily t = test_family(f, children);
    for (int v = 0; v < kFamilyVariables; ++v)
      ASSERT_EQ(got.counts[std::size_t(f - 1) * kFamilyVariables + v], t.counts[v]) << f;
    for (double x : t.values) ASSERT_EQ(got.values[next++], static_cast<float>(x)) << f;
  }
}

struct CapacityCase {
  const char* what;
  FamilyCapacity capacity;
  int families;
  int children;
  AppendOutcome outcome;     // of the appends
  bool area_holds_job;       // after the data step
  std::int32_t area_nfam;    // NFAM of the area after the data step
};

// Each job runs inside its own capacity scope, as a job of the driver does.
TEST(FamilyStore, KeepsTheFamiliesAsItsCapacitySays) {
  const CapacityCase cases[] = {
      {"area, at its family limit", FamilyCapacity::area, kMaxFamilies, 2, AppendOutcome::stored,
       true, kMaxFamilies},
      {"area, one family more", FamilyCapacity::area, kMaxFamilies + 1, 0,
       AppendOutcome::too_many_families, true, kMaxFamilies},
      {"area, values past its limit", FamilyCapacity::area, 2001, 8,
       AppendOutcome::too_many_values, true, 2000},
      {"store, families that fit the area", FamilyCapacity::unlimited, 2000, 8,
       AppendOutcome::stored, true, 2000},
      {"store, more families than the area holds", FamilyCapacity::unlimited, 6000, 1,
       AppendOutcome::stored, false, 0},
      {"store, more values than the area holds", FamilyCapacity::unlimited, 2001, 8,
       AppendOutcome::stored, false, 0},
  };
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const FamilyCapacityScope scope(c.capacity);
      FamilyAreaWriter().family_count() = 77;  // whatever a caller left there
      start_families();
      EXPECT_EQ(famdat_.nfam, 0);
      EXPECT_EQ(append_families(c.families, c.children), c.outcome);
      const int stored = c.outcome == AppendOutcome::stored ? c.families : c.area_nfam;
      expect_test_families(job_families(), stored, c.children);
      finish_families();
      EXPECT_EQ(famdat_.nfam, c.area_nfam);
      const AreaHolding holding = area_holding();
      EXPECT_EQ(holding.holds_job, c.area_holds_job);
      EXPECT_EQ(holding.job_families, stored);
      EXPECT_EQ(holding.job_values, std::int64_t{stored} * (2 + c.children));
      // The models read the job's families wherever they are kept.
      expect_test_families(job_families(), stored, c.children);
    }
    // After the job the models read the area again.
    EXPECT_EQ(job_families().families, c.area_nfam);
    EXPECT_EQ(job_families().values.data(), famdat_.x);
  }
}

// A job that fits the area leaves it exactly as the area's own path does.
TEST(FamilyStore, AJobThatFitsLeavesTheAreaAsTheAreaPathDoes) {
  auto run = [](FamilyCapacity capacity) {
    const FamilyCapacityScope scope(capacity);
    start_families();
    append_families(1500, 5);
    finish_families();
    auto copy = std::make_unique<loomkin_famdat>();
    std::memcpy(copy.get(), &famdat_, sizeof famdat_);
    return copy;
  };
  const auto cleared = [] {
    const FamilyAreaWriter area;
    std::ranges::fill(area.values(), 0.0f);
    std::ranges::fill(area.counts(), 0);
    area.family_count() = 0;
  };
  cleared();
  const auto by_area = run(FamilyCapacity::area);
  cleared();
  const auto by_store = run(FamilyCapacity::unlimited);
  EXPECT_EQ(std::memcmp(by_area.get(), by_store.get(), sizeof famdat_), 0);
  EXPECT_TRUE(area_holding().holds_job);
}

// Every append is a new state of the families for the likelihood's caches.
TEST(FamilyStore, EveryChangeIsCounted) {
  const FamilyCapacityScope scope(FamilyCapacity::unlimited);
  const std::uint64_t before = family_area_writes();
  start_families();
  append_families(3, 1);
  finish_families();
  EXPECT_GE(family_area_writes(), before + 5);
}

}  // namespace
}  // namespace loomkin::input
