// Family assembly: consecutive individual records with the same ID become one
// nuclear family of six variables (PF IF PM IM PC IC), appended to the job's
// families (input/family_store.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/family_store.h"
#include "loomkin/input.h"

namespace loomkin::input {

// Bounds of one family, set by the likelihood's family matrices.
inline constexpr int kMaxValuesPerVariable = 15;
inline constexpr int kMaxValuesPerFamily = 30;

// A family identifier as a record carries it. Character identifiers hold up
// to six characters in the eight bytes of the value and compare by bytes; an
// identifier given as text (a CSV file's) compares by its text, of any length.
struct FamilyId {
  double value = 0;
  bool character = false;
  std::string text;  // empty: the value is the identifier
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
// Stores the family being assembled and ends the job's families
// (finish_families).
void finish_assembly(int uout);
// The records taken so far (rejected or not) whose ID is that of a family
// stored before them: their family's records are not all together, and the
// ID's records after the break form a family of their own.
int records_not_grouped();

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
// pxfamr's record step, the record's ID given as text (nullptr: its value).
int pxfamr_record(int uout, const std::string* id_text);

}  // namespace loomkin::input
