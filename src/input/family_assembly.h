// Family assembly: consecutive individual records with the same ID become one
// nuclear family of six variables (PF IF PM IM PC IC), appended to the family
// data area famdat_.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "loomkin/input.h"

namespace loomkin::input {

inline constexpr int kFamilyVariables = 6;
inline constexpr int kMaxFamilies = 5000;
inline constexpr int kMaxStoredValues = 20000;
// Bounds of one family, set by the likelihood's family matrices.
inline constexpr int kMaxValuesPerVariable = 15;
inline constexpr int kMaxValuesPerFamily = 30;

// The family variables in storage order (0-based).
enum FamilyVariable : int { kPF, kIF, kPM, kIM, kPC, kIC };

// The family data area seen as typed arrays. Code that writes the area
// through them calls family_area_written() after.
struct FamilyArea {
  std::span<float, kMaxStoredValues> values;
  std::span<std::int32_t, kFamilyVariables * kMaxFamilies> counts;  // NFV, column-major
  std::int32_t& family_count;
};
FamilyArea family_area();

// The count of the library's writes of the family data area: a view of the
// area taken with the same count (and the same count of exported calls, after
// which an outside caller may have written it) holds the same families.
std::uint64_t family_area_writes();
void family_area_written();

// A family identifier as a record carries it. Character identifiers hold up
// to six characters in the eight bytes of the value and compare by bytes.
struct FamilyId {
  double value = 0;
  bool character = false;
  bool operator==(const FamilyId& other) const;
};

// The fields of one record the assembler uses; empty optionals are missing.
struct IndividualRecord {
  std::optional<FamilyId> id;
  std::optional<double> position;
  std::optional<double> phenotype;
  std::optional<double> index;
};

enum class RecordOutcome { taken, rejected };

// Starts a job's assembly: no family stored, none being assembled.
void start_assembly();
// Takes one record: rejected when its ID, PO or PH is missing. Coding errors
// in the data (invalid position, second parent, too many children, capacity)
// are written to `uout` and stop the run.
RecordOutcome assemble_record(const IndividualRecord& record, int uout);
// Stores the family being assembled.
void finish_assembly(int uout);

// Slots (1-based) of ID, PO, PH and IN in the variable table; in = 0 when the
// table has no IN. ID, PO or PH absent is a job-file error that stops the run.
struct FamilySlots {
  int id = 0;
  int po = 0;
  int ph = 0;
  int in = 0;
};
FamilySlots pxinit(int uout);

enum class AssemblyMode : int { start = 0, record = 1, finish = 2 };
// The assembler on the current record of the variable table; returns IERR.
int pxfamr(AssemblyMode mode, int uout);

}  // namespace loomkin::input
