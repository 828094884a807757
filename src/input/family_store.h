// Where a job's families are kept: the exported family data area famdat_,
// with its fixed layout and limits, or a store of the library's own that
// grows with the data (memory the only limit). The models read whichever
// holds the families of the job (job_families()).
#pragma once

#include <cstdint>
#include <span>

#include "loomkin/input.h"

namespace loomkin::input {

inline constexpr int kFamilyVariables = 6;
inline constexpr int kMaxFamilies = 5000;
inline constexpr int kMaxStoredValues = 20000;

// The family variables in storage order (0-based).
enum FamilyVariable : int { kPF, kIF, kPM, kIM, kPC, kIC };

// The one way to write the families the models read (the family data area,
// or the growing store inside this subsystem): a writer marks them written
// when it starts and when it ends, so that a view of the families taken
// before or during the writing, and whatever a model derived from one (the
// grouped likelihood's summaries), is never taken for the families after.
class FamilyAreaWriter {
 public:
  FamilyAreaWriter();
  ~FamilyAreaWriter();
  FamilyAreaWriter(const FamilyAreaWriter&) = delete;
  FamilyAreaWriter& operator=(const FamilyAreaWriter&) = delete;

  // The area as typed arrays: NFV column-major, counts[6f + v] values of
  // variable v in family f (0-based).
  std::span<float, kMaxStoredValues> values() const;
  std::span<std::int32_t, kFamilyVariables * kMaxFamilies> counts() const;
  std::int32_t& family_count() const;
};

// The count of the marks of the writers: a view taken with the same count
// (and the same count of exported calls, after which an outside caller may
// have written the area) holds the same families.
std::uint64_t family_area_writes();

// How a job keeps its families: in the area, stopping at its limits, or in
// the growing store, the area then holding them only when they fit it.
enum class FamilyCapacity { area, unlimited };

// The capacity of the jobs started while it is alive (the area otherwise):
// the families of such a job are read from the store until it ends, when
// the store is emptied again.
class FamilyCapacityScope {
 public:
  explicit FamilyCapacityScope(FamilyCapacity capacity);
  ~FamilyCapacityScope();
  FamilyCapacityScope(const FamilyCapacityScope&) = delete;
  FamilyCapacityScope& operator=(const FamilyCapacityScope&) = delete;

 private:
  FamilyCapacity previous_;
};

// The families of the job as the models read them: counts(6f + v) values of
// variable v in family f (0-based), the values family after family.
struct JobFamilies {
  std::span<const float> values;
  std::span<const std::int32_t> counts;
  std::int32_t families = 0;
};
JobFamilies job_families();

// Starts a job's families: none stored, kept as the current capacity says.
void start_families();

enum class AppendOutcome { stored, too_many_families, too_many_values };
// Appends a family of counts[v] values of each variable, `values` holding
// them variable after variable (rounded to single precision when stored).
// Only the area can be full; a store that cannot grow stops the run.
AppendOutcome append_family(std::span<const std::int32_t, kFamilyVariables> counts,
                            std::span<const double> values);

// Ends the data step: the families go into the area when they fit it; when
// they do not, the area is left empty (NFAM = 0) and marked as not holding
// the job's families, which stay in the store until the job ends.
void finish_families();

// Whether the area holds the families of the latest job, and how many that
// job stored (so far, for a job still reading or stopped): an area job's
// are in the area; a job without its limits holds none there until its data
// step ends with families that fit it.
struct AreaHolding {
  bool holds_job = true;
  std::int64_t job_families = 0;
  std::int64_t job_values = 0;
};
AreaHolding area_holding();

}  // namespace loomkin::input
