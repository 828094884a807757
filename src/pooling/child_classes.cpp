/*
 * Converts a table of family data between a layout with separate A and B children classes and one
 * where they are merged, moving values and counts in place. A constant Direction describes each
 * conversion, and both run through the same code. One pass checks all the families, then a second
 * reorders each family's children and rewrites its counts; parent values stay where they are. The
 * class count changes last, since it tells how the counts are to be read until then. The extern
 * "C" entries wrap the caller's pointers in spans and call the same routines.
 */
#include "pooling/child_classes.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "loomkin/pooling.h"

namespace loomkin::pooling {
namespace {

constexpr int kParentClasses = 4;

// The six runs of children values, named by class and kind.
enum Run : int {
  // These values index the lengths and start positions of the runs, so their order must match the
  // list returned by run_lengths().
  kAPhenotypesIndexed,
  kAPhenotypesUnindexed,
  kAIndices,
  kBPhenotypesIndexed,
  kBPhenotypesUnindexed,
  kBIndices,
  kRuns
};
using RunOrder = std::array<Run, kRuns>;

// Eight classes: class A (indexed children first, then their indices), then
// class B. Six classes: indexed children of A and B, children without index
// of A and B, indices of A and B.
constexpr RunOrder kEightClassOrder{kAPhenotypesIndexed, kAPhenotypesUnindexed, kAIndices,
                                    kBPhenotypesIndexed, kBPhenotypesUnindexed, kBIndices};
// Indexed children of both classes come before those without an index, so the n-th index still
// belongs to the n-th phenotype of the merged class.
constexpr RunOrder kSixClassOrder{kAPhenotypesIndexed,   kBPhenotypesIndexed, kAPhenotypesUnindexed,
                                  kBPhenotypesUnindexed, kAIndices,           kBIndices};

// Both orders must name each of the six runs exactly once, or values would be lost or duplicated
// in the rewrite.
struct Direction {
  std::string_view routine;  // heads the console messages
  std::string_view stop_text;
  std::int32_t classes_in, classes_out;
  RunOrder from, to;
  bool merges() const { return classes_out == kSixClasses; }
};

constexpr Direction kPool{"POOLFD",         "POOLFD: DATA INCONSISTENT",
                          kEightClasses,    kSixClasses,
                          kEightClassOrder, kSixClassOrder};
// Swaps the two orders of kPool, so splitting puts back the arrangement that merging started from.
constexpr Direction kUnpool{"UNPLFD",      "UNPLFD: NGROUP INVALID", kSixClasses,
                            kEightClasses, kSixClassOrder,           kEightClassOrder};

// One family's counts in eight-class terms, whatever layout the table is in.
struct FamilyCounts {
  // 64-bit counts keep sums of 32-bit table entries from overflowing and let a bad subtraction
  // show up as a negative number.
  std::array<std::int64_t, kParentClasses> parents{};
  std::int64_t a_phenotypes = 0, a_indices = 0, b_phenotypes = 0, b_indices = 0;

  std::int64_t parent_values() const { return parents[0] + parents[1] + parents[2] + parents[3]; }
  std::int64_t children_values() const {
    return a_phenotypes + a_indices + b_phenotypes + b_indices;
  }
  // Each indexed child has one phenotype and one index, so a_indices is the length of two runs.
  // With 5 A phenotypes and 3 indices the A runs are 3, 2 and 3 long.
  std::array<std::int64_t, kRuns> run_lengths() const {
    return {a_indices, a_phenotypes - a_indices, a_indices,
            b_indices, b_phenotypes - b_indices, b_indices};
  }
};

FamilyCounts family_counts(std::int32_t classes, std::span<const std::int32_t> column) {
  FamilyCounts c;
  for (int k = 0; k < kParentClasses; ++k) c.parents[k] = column[k];
  c.b_phenotypes = column[6];
  c.b_indices = column[7];
  c.a_phenotypes = column[4];
  c.a_indices = column[5];
  // In the six-class layout rows 5 and 6 hold totals over both classes, so the B counts are taken
  // off to get A. Rows 5 to 8 of 7, 4, 2, 1 give A 5 and 3, B 2 and 1.
  if (classes == kSixClasses) {
    c.a_phenotypes -= c.b_phenotypes;
    c.a_indices -= c.b_indices;
  }
  return c;
}

// Family f's eight counts.
template <class Count>
std::span<Count> column(std::span<Count> counts, int ldn, int f) {
  return counts.subspan(static_cast<std::size_t>(f) * static_cast<std::size_t>(ldn),
                        static_cast<std::size_t>(kEightClasses));
}

// Also catches a six-class table whose B counts exceed the totals, because the A counts then come
// out negative.
bool consistent(const FamilyCounts& c) {
  bool parents_ok =
      std::all_of(c.parents.begin(), c.parents.end(), [](std::int64_t n) { return n >= 0; });
  return parents_ok && 0 <= c.a_indices && c.a_indices <= c.a_phenotypes && 0 <= c.b_indices &&
         c.b_indices <= c.b_phenotypes;
}

[[noreturn]] void refuse(const Direction& d, std::string_view what, std::int32_t value) {
  host::message(std::string(d.routine) + ": " + std::string(what), value);
  host::stop(std::string(d.stop_text));
}

// Checks every family before a value moves.
void check_families(const Direction& d, std::int32_t classes, const FamilyArrays& a) {
  // Comes first because the class count decides how family_counts reads the rows.
  if (classes != d.classes_in) host::stop(std::string(d.stop_text));
  if (a.ldn < kEightClasses) refuse(d, "LEADING DIMENSION OF THE COUNTS LESS THAN 8", a.ldn);
  if (a.families <= 0) return;
  // families and ldn are known to be positive here, so the casts to an unsigned type keep their
  // values.
  if (a.counts.size() < static_cast<std::size_t>(a.families) * static_cast<std::size_t>(a.ldn))
    refuse(d, "COUNT TABLE SHORTER THAN THE FAMILIES", a.families);
  std::int64_t values = 0;
  for (int f = 0; f < a.families; ++f) {
    FamilyCounts c = family_counts(classes, column(a.counts, a.ldn, f));
    if (!consistent(c)) refuse(d, "COUNTS INCONSISTENT IN FAMILY", f + 1);
    // The limit is the size of the buffer in rearrange, which relies on this test.
    if (c.children_values() > kMaxChildrenValues)
      refuse(d, "MORE THAN 30 CHILDREN VALUES IN FAMILY", f + 1);
    values += c.parent_values() + c.children_values();
    // Testing the running total after each family lets the message name the first one that does
    // not fit; families are numbered from 1 there.
    if (values > static_cast<std::int64_t>(a.values.size()))
      refuse(d, "VALUE ARRAY SHORTER THAN THE COUNTS AT FAMILY", f + 1);
  }
}

// Rewrites one family's children values from the `from` order of runs to the
// `to` order.
void rearrange(std::span<float> children,
               const std::array<std::int64_t, kRuns>& lengths,
               const RunOrder& from,
               const RunOrder& to) {
  // Start of each run in the old order, as a running sum. With A runs of 3, 2, 3 and B runs of 1,
  // 1, 1 in the eight-class order, the starts are 0, 3, 5, 8, 9, 10.
  std::array<std::size_t, kRuns> start{};
  std::size_t at = 0;
  for (Run run : from) {
    start[run] = at;
    at += static_cast<std::size_t>(lengths[run]);
  }
  // The old and new places of the runs overlap, so the new order is built here and then copied
  // back. Only the first `filled` elements are ever set or read.
  std::array<float, kMaxChildrenValues> buffer;
  std::size_t filled = 0;
  for (Run run : to) {
    auto source = children.subspan(start[run], static_cast<std::size_t>(lengths[run]));
    std::copy(source.begin(), source.end(), buffer.begin() + filled);
    filled += source.size();
  }
  std::copy(buffer.begin(), buffer.begin() + filled, children.begin());
}

void rearrange_families(const Direction& d, std::int32_t& classes, const FamilyArrays& a) {
  check_families(d, classes, a);
  std::size_t at = 0;
  for (int f = 0; f < a.families; ++f) {
    std::span<std::int32_t> counts = column(a.counts, a.ldn, f);
    // Must be read before rows 5 and 6 are rewritten below, and with the old class count.
    FamilyCounts c = family_counts(classes, counts);
    at += static_cast<std::size_t>(c.parent_values());
    auto children = a.values.subspan(at, static_cast<std::size_t>(c.children_values()));
    rearrange(children, c.run_lengths(), d.from, d.to);
    at += children.size();
    // Rows 7 and 8 keep the class B counts in both layouts.
    counts[4] = static_cast<std::int32_t>(c.a_phenotypes + (d.merges() ? c.b_phenotypes : 0));
    // Merging writes the totals, 3 + 1 = 4 in the example of family_counts; splitting writes the A
    // count alone, 3.
    counts[5] = static_cast<std::int32_t>(c.a_indices + (d.merges() ? c.b_indices : 0));
  }
  classes = d.classes_out;
}

}  // namespace

std::size_t described_values(std::int32_t classes,
                             int families,
                             int ldn,
                             std::span<const std::int32_t> counts) {
  if (ldn < kEightClasses || families <= 0) return 0;
  if (counts.size() < static_cast<std::size_t>(families) * static_cast<std::size_t>(ldn)) return 0;
  // With six classes rows 7 and 8 are left out because rows 5 and 6 already include class B.
  int rows = classes == kSixClasses ? kSixClasses : kEightClasses;
  std::size_t values = 0;
  for (int f = 0; f < families; ++f) {
    auto col = column(counts, ldn, f);
    // Taking a negative count as 0 keeps the unsigned sum from wrapping; check_families refuses
    // such a family afterwards.
    for (int k = 0; k < rows; ++k) values += static_cast<std::size_t>(std::max(col[k], 0));
  }
  return values;
}

void poolfd(std::int32_t& classes, const FamilyArrays& arrays) {
  rearrange_families(kPool, classes, arrays);
}

void unplfd(std::int32_t& classes, const FamilyArrays& arrays) {
  rearrange_families(kUnpool, classes, arrays);
}

}  // namespace loomkin::pooling

namespace {

using namespace loomkin;

// The caller's arrays as spans: NFV(LDN, NFAM) and as many values as the
// counts describe; the routines check the counts before they use them.
void rearrange_exported(void (*routine)(std::int32_t&, const pooling::FamilyArrays&),
                        std::int32_t* ngroup,
                        const std::int32_t* nfam,
                        std::int32_t* nfv,
                        float* x,
                        const std::int32_t* ldn) {
  host::exported([&] {
    pooling::FamilyArrays arrays{*nfam, *ldn, {}, {}};
    // For a size of zero or less the span stays empty, and described_values then returns 0.
    if (*nfam > 0 && *ldn > 0) arrays.counts = {nfv, std::size_t(*nfam) * std::size_t(*ldn)};
    // The caller passes no length for x, so it is derived from the counts; x must really hold that
    // many values.
    arrays.values = {x, pooling::described_values(*ngroup, *nfam, *ldn, arrays.counts)};
    routine(*ngroup, arrays);
  });
}

}  // namespace

// On success ngroup goes from 8 to 6, and nfv and x are rewritten in place.
extern "C" void poolfd_(std::int32_t* ngroup,
                        const std::int32_t* nfam,
                        std::int32_t* nfv,
                        float* x,
                        const std::int32_t* ldn) {
  rearrange_exported(pooling::poolfd, ngroup, nfam, nfv, x, ldn);
}

extern "C" void unplfd_(std::int32_t* ngroup,
                        const std::int32_t* nfam,
                        std::int32_t* nfv,
                        float* x,
                        const std::int32_t* ldn) {
  rearrange_exported(pooling::unplfd, ngroup, nfam, nfv, x, ldn);
}
