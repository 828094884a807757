/*
 * Holds one job's families either in the fixed area famdat_ or in a pair of growing vectors, and
 * gives readers spans over whichever is in use. A job goes through start_families(),
 * append_family() for each family and finish_families(), which moves a job held in the vectors
 * into the area if it fits. Changes to the families are made under a FamilyAreaWriter, whose marks
 * show that spans taken earlier are out of date.
 */
#include "input/family_store.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"

extern "C" {
LOOMKIN_API loomkin_famdat famdat_ = {};
}

// The exported layout in bytes: x from 0, nfv from 80000, nfam at 200000, 200004 in all. A member
// resized, moved or padded fails the build here.
static_assert(sizeof(float) == 4);
static_assert(offsetof(loomkin_famdat, x) == 0);
static_assert(offsetof(loomkin_famdat, nfv) == 4 * 20000);
static_assert(offsetof(loomkin_famdat, nfam) == 4 * 20000 + 4 * 6 * 5000);
static_assert(sizeof(loomkin_famdat) == 4 * 20000 + 4 * 6 * 5000 + 4);

namespace loomkin::input {
namespace {

// Goes up by two per writer, say from 4 to 5 at its start and 6 at its end, so views taken at 4 or
// at 5 both show as old.
std::uint64_t writes_of_families = 0;
FamilyCapacity current_capacity = FamilyCapacity::area;

// The families of the current job, wherever they are.
struct Families {
  FamilyCapacity capacity = FamilyCapacity::area;
  bool in_store = false;  // the store, not the area, holds them
  std::vector<float> values;
  std::vector<std::int32_t> counts;
  std::int32_t families = 0;
  std::size_t stored_values = 0;  // NX
  AreaHolding holding;
};
Families job;

void release_store() {
  job.in_store = false;
  std::vector<float>().swap(job.values);
  std::vector<std::int32_t>().swap(job.counts);
}

// The inner block ends the writer, and so makes its closing mark, before the run is stopped.
// release_store() leaves the tallies alone, so the message can still number the family that
// failed.
[[noreturn]] void store_cannot_grow() {
  {
    const FamilyAreaWriter area;
    release_store();
    area.family_count() = 0;
  }
  host::message("FAMILY STORE: NOT ENOUGH MEMORY FOR FAMILY " + std::to_string(job.families + 1) +
                " (" + std::to_string(job.stored_values) + " VALUES STORED BEFORE IT)");
  host::stop();
}

void append_to_store(std::span<const std::int32_t, kFamilyVariables> counts,
                     std::span<const double> values) {
  if (job.families == std::numeric_limits<std::int32_t>::max()) store_cannot_grow();
  try {
    job.counts.insert(job.counts.end(), counts.begin(), counts.end());
    for (double v : values) job.values.push_back(static_cast<float>(v));
  } catch (const std::bad_alloc&) {
    store_cannot_grow();
  } catch (const std::length_error&) {
    store_cannot_grow();
  }
}

void append_to_area(const FamilyAreaWriter& area,
                    std::span<const std::int32_t, kFamilyVariables> counts,
                    std::span<const double> values) {
  std::ranges::copy(counts, area.counts().begin() + kFamilyVariables * job.families);
  for (std::size_t k = 0; k < values.size(); ++k)
    area.values()[job.stored_values + k] = static_cast<float>(values[k]);
  area.family_count() = job.families + 1;
}

bool fits_area(std::int64_t families, std::int64_t values) {
  return families <= kMaxFamilies && values <= kMaxStoredValues;
}

}  // namespace

FamilyAreaWriter::FamilyAreaWriter() { ++writes_of_families; }

FamilyAreaWriter::~FamilyAreaWriter() { ++writes_of_families; }

std::span<float, kMaxStoredValues> FamilyAreaWriter::values() const {
  return std::span<float, kMaxStoredValues>(famdat_.x);
}

std::span<std::int32_t, kFamilyVariables * kMaxFamilies> FamilyAreaWriter::counts() const {
  constexpr std::size_t n = kFamilyVariables * kMaxFamilies;
  return std::span<std::int32_t, n>(&famdat_.nfv[0][0], n);
}

std::int32_t& FamilyAreaWriter::family_count() const { return famdat_.nfam; }

std::uint64_t family_area_writes() { return writes_of_families; }

FamilyCapacityScope::FamilyCapacityScope(FamilyCapacity capacity) : previous_(current_capacity) {
  current_capacity = capacity;
}

// Spans into the store dangle after this; job_families() then turns to the area, whose count the
// job left at zero.
FamilyCapacityScope::~FamilyCapacityScope() {
  current_capacity = previous_;
  if (job.in_store) {
    const FamilyAreaWriter families;
    release_store();
  }
}

JobFamilies job_families() {
  if (job.in_store) return {job.values, job.counts, job.families};
  return {famdat_.x, {&famdat_.nfv[0][0], kFamilyVariables * kMaxFamilies}, famdat_.nfam};
}

void start_families() {
  const FamilyAreaWriter area;
  release_store();
  // Copied once, so append_family() keeps to this choice even if current_capacity changes during
  // the job.
  job.capacity = current_capacity;
  job.in_store = job.capacity == FamilyCapacity::unlimited;
  job.families = 0;
  job.stored_values = 0;
  job.holding = AreaHolding{!job.in_store, 0, 0};
  area.family_count() = 0;
}

AppendOutcome append_family(std::span<const std::int32_t, kFamilyVariables> counts,
                            std::span<const double> values) {
  // Both limits are tested before anything is written or marked, so a refused family leaves the
  // job as it was. With 19990 values stored, 10 more fit and 11 do not.
  if (job.capacity == FamilyCapacity::area) {
    if (job.families >= kMaxFamilies) return AppendOutcome::too_many_families;
    if (job.stored_values + values.size() > kMaxStoredValues) return AppendOutcome::too_many_values;
  }
  // Needed for the store too: growing a vector can move its contents and leave earlier spans
  // dangling.
  const FamilyAreaWriter area;
  if (job.capacity == FamilyCapacity::area) {
    append_to_area(area, counts, values);
  } else {
    append_to_store(counts, values);
  }
  // The tallies move only now, since append_to_area() uses them as the offsets of the new family.
  ++job.families;
  job.stored_values += values.size();
  job.holding.job_families = job.families;
  job.holding.job_values = static_cast<std::int64_t>(job.stored_values);
  return AppendOutcome::stored;
}

void finish_families() {
  if (!job.in_store) return;
  const FamilyAreaWriter area;
  if (fits_area(job.holding.job_families, job.holding.job_values)) {
    // The area holds the job, as on the fixed-area path; the store is not
    // needed any more.
    std::ranges::copy(job.values, area.values().begin());
    std::ranges::copy(job.counts, area.counts().begin());
    area.family_count() = job.families;
    // Must follow the copies: it frees their source and turns job_families() to the area.
    release_store();
    job.holding.holds_job = true;
  } else {
    area.family_count() = 0;
  }
}

AreaHolding area_holding() { return job.holding; }

}  // namespace loomkin::input
