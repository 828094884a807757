// Evaluation of saved expressions against the variable table. Runs for every
// data record: fixed arrays only, no allocation, no lookup by name (variable
// references were resolved to slot numbers by the compiler).
//
// Missing values travel through an expression as kMissing; a variable whose
// value equals its missing code reads as kMissing, and a final value equal to
// kMissing is a missing result.
#pragma once

#include <cstdint>
#include <optional>

#include "input/variable_table.h"
#include "transform/expression_store.h"

namespace loomkin::transform {

inline constexpr double kMissing = -99999.0;
inline constexpr double kPi = 3.14159265358;
// Values pending below the one being computed.
inline constexpr int kValueStackDepth = 19;

// Outcome of evaluating an entry (the status of eval modes 1 and 3).
enum class EvalStatus : std::int32_t {
  assigned = 0,           // evaluated; stored in the destination, if any
  condition_false = 1,    // nothing stored
  missing = 2,            // the destination was set to its missing code
  rejected = 3,           // a REJECT whose condition holds
  no_entry = 4,           // no entry with that number
  compile_error = -1,     // the statement did not compile (messages written)
  condition_missing = -3  // the condition's value is missing (message written)
};

// getvar: the value of variable n, rounded to a whole number for an INT
// variable; nothing for a missing value. A slot that is free, a character
// field or outside the table writes the UNINITIALIZED line on standard output
// and gives nothing.
std::optional<double> getvar(int n, const input::VariableSlots& slots);

// setvar: stores a value (an INT variable receives it rounded to a whole
// number), or the variable's missing code. A slot that is neither REAL nor
// INT stops the run.
enum class SetMode : std::int32_t { value = 1, missing_code = 2 };
void setvar(int n, double value, SetMode mode, const input::VariableSlots& slots);

// doop: applies operation `code` to the first and second operands.
double doop(std::int32_t code, double a, double b, const input::VariableSlots& slots);

// getexp: the value of the postfix list whose count word is at `position`;
// on return `position` is the word after the list.
double getexp(const Store& store, int& position, const input::VariableSlots& slots);

// getent: evaluates the entry whose header word is at `entry`; `value`
// receives the value (0.0 when the condition is false or for a reject).
EvalStatus getent(
    int unit, const Store& store, int entry, const input::VariableSlots& slots, double& value);

}  // namespace loomkin::transform
