/*
 * Checks that pooling merges the A and B children of each family into one class in place, and that
 * unpooling restores the former layout. Counts and values are rewritten together, and the class
 * count passed by reference switches between 8 and 6, so the two calls have to alternate. Labelled
 * values make a misplaced child visible: families are built in eight-class order, pooled, compared
 * with an independently built order, then unpooled and compared with the start. Further tests
 * cover refusals, which must leave the arguments as they were, and the exported pointer interface.
 */
#include "pooling/child_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/stop.h"
#include "loomkin/pooling.h"

namespace loomkin::pooling {
namespace {

// Families in the caller's layout: column f of `counts` holds family f's
// counts (ldn rows), `values` the families one after another.
struct Families {
  int ldn = 8;
  std::vector<std::int32_t> counts;
  std::vector<float> values;

  // The number of families follows from the length of counts, so ldn must be set before families
  // are added and counts must hold whole columns.
  int size() const { return static_cast<int>(counts.size()) / ldn; }
  // The routines work through this on the vectors themselves, which is why the tests find the
  // results in counts and values after a call.
  FamilyArrays arrays() { return {size(), ldn, counts, values}; }
};

// Value labels that say where a value came from: class A or B, phenotype of
// an indexed child, of a child without index, or index, and the child.
enum Kind { kIndexed = 1, kUnindexed = 2, kIndex = 3 };
// label(2, 'B', kIndex, 3) is 2000 + 500 + 90 + 3 = 2593. The parts stay apart while a class has
// at most 30 children, and the sums used here are small enough for a float to hold exactly.
float label(int family, char child_class, Kind kind, int child) {
  return static_cast<float>(family * 1000 + (child_class == 'A' ? 100 : 500) + kind * 30 + child);
}

// Appends a family with the eight-class counts c (rows beyond 8 are -7 and
// must stay so) and labelled values in the eight-class order.
void add_family(Families& fam, const std::vector<std::int32_t>& c) {
  // Read before the counts are appended, since size() grows with them.
  int f = fam.size();
  for (int row = 0; row < fam.ldn; ++row) fam.counts.push_back(row < 8 ? c[row] : -7);
  // Parents get values that are not positive, so they can't be mistaken for the positive labels of
  // children.
  for (int k = 0; k < c[0] + c[1] + c[2] + c[3]; ++k) fam.values.push_back(-(f * 100.f + k));
  for (char cls : {'A', 'B'}) {
    int phenotypes = cls == 'A' ? c[4] : c[6], indices = cls == 'A' ? c[5] : c[7];
    // Children with an index come first among the phenotypes. With 3 phenotypes and 1 index the
    // class holds indexed child 0, unindexed children 1 and 2, then the index of child 0.
    for (int i = 0; i < phenotypes; ++i)
      fam.values.push_back(label(f, cls, i < indices ? kIndexed : kUnindexed, i));
    for (int i = 0; i < indices; ++i) fam.values.push_back(label(f, cls, kIndex, i));
  }
}

// The values each family must hold after pooling, built run by run.
std::vector<float> expected_pooled(const Families& eight) {
  std::vector<float> out;
  std::size_t at = 0;
  for (int f = 0; f < eight.size(); ++f) {
    const std::int32_t* c = &eight.counts[static_cast<std::size_t>(f) * eight.ldn];
    int parents = c[0] + c[1] + c[2] + c[3];
    out.insert(out.end(), eight.values.begin() + at, eight.values.begin() + at + parents);
    // Moves past the whole family in the eight-class input, children included, although their
    // values are rebuilt from labels below.
    at += parents + c[4] + c[5] + c[6] + c[7];
    // Indexed children of both classes go ahead of those without an index, so the pooled class
    // keeps the rule that its first phenotypes are the ones with indices. The indices follow in
    // the same A, B order.
    for (int i = 0; i < c[5]; ++i) out.push_back(label(f, 'A', kIndexed, i));
    for (int i = 0; i < c[7]; ++i) out.push_back(label(f, 'B', kIndexed, i));
    for (int i = c[5]; i < c[4]; ++i) out.push_back(label(f, 'A', kUnindexed, i));
    for (int i = c[7]; i < c[6]; ++i) out.push_back(label(f, 'B', kUnindexed, i));
    for (int i = 0; i < c[5]; ++i) out.push_back(label(f, 'A', kIndex, i));
    for (int i = 0; i < c[7]; ++i) out.push_back(label(f, 'B', kIndex, i));
  }
  return out;
}

TEST(Poolfd, WorkedFamilyPoolsAndUnpools) {
  Families fam;
  fam.counts = {1, 1, 1, 1, 2, 1, 1, 1};
  // a1 indexed, a2 without index, ia the index of a1, b1 indexed with ib.
  fam.values = {10, 11, 20, 21, /*a1*/ 1, /*a2*/ 2, /*ia*/ 3, /*b1*/ 4, /*ib*/ 5};
  std::int32_t classes = kEightClasses;
  poolfd(classes, fam.arrays());
  EXPECT_EQ(classes, kSixClasses);
  // Rows 4 and 5 become the sums 2 + 1 and 1 + 1. Rows 6 and 7 keep the B counts, from which
  // unpooling recovers A as 3 - 1 = 2 and 2 - 1 = 1.
  EXPECT_EQ(fam.counts, (std::vector<std::int32_t>{1, 1, 1, 1, 3, 2, 1, 1}));
  // b1 (4) moves ahead of a2 (2) because it has an index; ia and ib end up side by side.
  EXPECT_EQ(fam.values, (std::vector<float>{10, 11, 20, 21, 1, 4, 2, 3, 5}));
  unplfd(classes, fam.arrays());
  EXPECT_EQ(classes, kEightClasses);
  EXPECT_EQ(fam.counts, (std::vector<std::int32_t>{1, 1, 1, 1, 2, 1, 1, 1}));
  EXPECT_EQ(fam.values, (std::vector<float>{10, 11, 20, 21, 1, 2, 3, 4, 5}));
}

// Random families over every split of the children into the four kinds,
// empty classes and childless families included, with a leading dimension
// above 8 whose extra rows must stay untouched.
TEST(Poolfd, PoolingFollowsTheOrderAndUnpoolingRestoresEveryValue) {
  std::mt19937 rng(20260);
  for (int ldn : {8, 11}) {
    Families eight;
    eight.ldn = ldn;
    // A family without values comes first, so the next one starts at the same place in values.
    add_family(eight, {0, 0, 0, 0, 0, 0, 0, 0});
    for (int f = 0; f < 400; ++f) {
      auto draw = [&](int hi) { return std::uniform_int_distribution<int>(0, hi)(rng); };
      std::vector<std::int32_t> c{draw(1), draw(1), draw(1), draw(1), 0, 0, 0, 0};
      c[4] = draw(10);
      c[5] = draw(c[4]);
      c[6] = draw((kMaxChildrenValues - c[4] - c[5]) / 2);
      // B can add up to twice c[6] values, phenotypes and indices, so half of what A leaves keeps
      // the family within the limit.
      c[7] = draw(c[6]);
      add_family(eight, c);
    }
    Families pooled = eight;
    std::int32_t classes = kEightClasses;
    poolfd(classes, pooled.arrays());
    EXPECT_EQ(pooled.values, expected_pooled(eight));
    for (int f = 0; f < eight.size(); ++f) {
      const std::int32_t* before = &eight.counts[static_cast<std::size_t>(f) * ldn];
      const std::int32_t* after = &pooled.counts[static_cast<std::size_t>(f) * ldn];
      EXPECT_EQ(after[4], before[4] + before[6]);
      EXPECT_EQ(after[5], before[5] + before[7]);
      for (int row = 0; row < ldn; ++row)
        if (row != 4 && row != 5) {
          EXPECT_EQ(after[row], before[row]);
        }
    }
    unplfd(classes, pooled.arrays());
    EXPECT_EQ(classes, kEightClasses);
    EXPECT_EQ(pooled.counts, eight.counts);
    EXPECT_EQ(pooled.values, eight.values);
  }
}

TEST(Poolfd, RefusesInconsistentCallsWithNothingRewritten) {
  struct Case {
    const char* what;
    bool unpool;
    std::int32_t classes;
    int ldn;
    std::vector<std::int32_t> second_family;  // the first family is always valid
    int values_missing = 0;
    const char* stop;
  };
  const char* pool_stop = "POOLFD: DATA INCONSISTENT";
  const char* unpool_stop = "UNPLFD: NGROUP INVALID";
  // Each row breaks one condition. In "B above pooled", 1 pooled child less 2 of B would leave -1
  // for A; in "A indices above A", 3 - 1 = 2 children of A would face 3 - 0 = 3 indices.
  const Case cases[] = {
      {"pooled twice", false, 6, 8, {1, 0, 1, 0, 2, 1, 1, 1}, 0, pool_stop},
      {"leading dimension", false, 8, 7, {1, 0, 1, 0, 2, 1, 1}, 0, pool_stop},
      {"more A indices", false, 8, 8, {1, 0, 1, 0, 1, 2, 1, 1}, 0, pool_stop},
      {"more B indices", false, 8, 8, {1, 0, 1, 0, 2, 1, 1, 2}, 0, pool_stop},
      {"negative index count", false, 8, 8, {1, 0, 1, 0, 2, -1, 1, 1}, 0, pool_stop},
      {"negative parent count", false, 8, 8, {1, -1, 1, 0, 2, 1, 1, 1}, 0, pool_stop},
      {"31 children values", false, 8, 8, {0, 0, 0, 0, 16, 0, 15, 0}, 0, pool_stop},
      {"values short", false, 8, 8, {1, 0, 1, 0, 2, 1, 1, 1}, 1, pool_stop},
      {"unpooled twice", true, 8, 8, {1, 0, 1, 0, 3, 2, 1, 1}, 0, unpool_stop},
      {"B above pooled", true, 6, 8, {1, 0, 1, 0, 1, 1, 2, 1}, 0, unpool_stop},
      {"B indices above pooled", true, 6, 8, {1, 0, 1, 0, 3, 0, 1, 1}, 0, unpool_stop},
      {"A indices above A", true, 6, 8, {1, 0, 1, 0, 3, 3, 1, 0}, 0, unpool_stop},
      {"negative B indices", true, 6, 8, {1, 0, 1, 0, 3, 1, 1, -1}, 0, unpool_stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Families fam;
    fam.ldn = c.ldn;
    std::vector<std::int32_t> first = {1, 1, 1, 1, 2, 1, 1, 1};
    if (c.unpool) first = {1, 1, 1, 1, 3, 2, 1, 1};
    // Cut to ldn rows so that the case with a leading dimension of 7 still has two whole columns.
    fam.counts.assign(first.begin(), first.begin() + c.ldn);
    fam.counts.insert(fam.counts.end(), c.second_family.begin(), c.second_family.end());
    // Room for the first family's 4 parent and 5 child values and 30 more, numbered so that a
    // moved value shows. The length is then fitted to the counts, less the values a case leaves
    // out.
    fam.values.resize(9 + 30);
    for (std::size_t k = 0; k < fam.values.size(); ++k) fam.values[k] = static_cast<float>(k);
    fam.values.resize(described_values(c.classes, fam.size(), c.ldn, fam.counts) -
                      static_cast<std::size_t>(c.values_missing));
    Families before = fam;
    std::int32_t classes = c.classes;
    try {
      (c.unpool ? unplfd : poolfd)(classes, fam.arrays());
      ADD_FAILURE() << "no stop";
    } catch (const host::Stop& stop) {
      EXPECT_EQ(stop.text(), c.stop);
    }
    // The valid first family comes before the faulty one, so a routine that checked and rewrote
    // family by family would already have changed it here.
    EXPECT_EQ(classes, c.classes);
    EXPECT_EQ(fam.counts, before.counts);
    EXPECT_EQ(fam.values, before.values);
  }
}

TEST(Poolfd, ExportedRoutinesWorkOnTheCallersArrays) {
  std::int32_t ngroup = 8, nfam = 2, ldn = 9;
  // An empty family, then one with a parent and an indexed child in each class. The 99 in the
  // ninth row of each column must survive.
  std::vector<std::int32_t> nfv = {0, 0, 0, 0, 0, 0, 0, 0, 99, 1, 0, 0, 0, 1, 1, 1, 1, 99};
  std::vector<float> x = {7, /*a1*/ 1, /*ia*/ 2, /*b1*/ 3, /*ib*/ 4};
  poolfd_(&ngroup, &nfam, nfv.data(), x.data(), &ldn);
  EXPECT_EQ(ngroup, 6);
  EXPECT_EQ(nfv,
            (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 99, 1, 0, 0, 0, 2, 2, 1, 1, 99}));
  EXPECT_EQ(x, (std::vector<float>{7, 1, 3, 2, 4}));
  // ngroup is both input and output: this call relies on the 6 left by the pooling call.
  unplfd_(&ngroup, &nfam, nfv.data(), x.data(), &ldn);
  EXPECT_EQ(ngroup, 8);
  EXPECT_EQ(x, (std::vector<float>{7, 1, 2, 3, 4}));
}

TEST(PoolfdDeathTest, ExportedRefusalEndsTheRunWithTheStopText) {
  std::int32_t ngroup = 8, nfam = 1, ldn = 8;
  std::vector<std::int32_t> nfv = {0, 0, 0, 0, 1, 2, 0, 0};
  std::vector<float> x = {1, 2, 3};
  // The call ends the process, so it runs in a child process whose exit code and error output are
  // checked. One A child with two indices causes the refusal; the three values match the counts.
  EXPECT_EXIT(poolfd_(&ngroup, &nfam, nfv.data(), x.data(), &ldn), testing::ExitedWithCode(1),
              "POOLFD: DATA INCONSISTENT");
}

}  // namespace
}  // namespace loomkin::pooling
