// eval: the entry of the transformation language. It empties the language's
// state, compiles a statement (to save it, or for one evaluation) and
// evaluates saved expressions against the variable table. Entries are
// numbered from 1 in the order they were saved.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/variable_table.h"
#include "transform/evaluator.h"

namespace loomkin::transform {

enum class EvalMode : std::int32_t { reset = 0, evaluate_once = 1, save = 2, evaluate_saved = 3 };

// An expression number beyond every entry: mode 2 with it appends.
inline constexpr int kAppend = 999;

// Mode 0: empties the library's expression store and frees every slot of
// `slots` (blank name, name length 0, value its missing code).
void empty_store_and_table(const input::VariableSlots& slots);

// The reset at the start of every job: mode 0 on the library's variable table.
void reset_job_state();

// Mode 1: compiles `text` after the saved entries and evaluates it once; the
// store keeps only what was saved before. compile_error when it does not
// compile.
EvalStatus evaluate_once(std::string_view text,
                         int unit,
                         const input::VariableSlots& slots,
                         int& destination,
                         double& value);

// Mode 2: compiles `text` as entry `number`, replacing it and cutting off the
// entries after it, or after the last entry when `number` is beyond them;
// `number` receives the entry's number. False when it does not compile.
bool save_statement(std::string_view text,
                    int unit,
                    int& number,
                    const input::VariableSlots& slots,
                    int& destination);

// Mode 3: evaluates entry `number` (no_entry when there is none).
EvalStatus evaluate_saved(int& number, int unit, const input::VariableSlots& slots, double& value);

// All modes by number, as the exported eval_ takes them; returns the status.
// An invalid mode stops the run.
std::int32_t eval(std::int32_t mode,
                  std::string_view text,
                  int unit,
                  int& number,
                  const input::VariableSlots& slots,
                  int& destination,
                  double& value);

}  // namespace loomkin::transform
