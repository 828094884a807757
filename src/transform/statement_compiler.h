// Compilation of one TX statement into a saved expression: the statement
// forms (IF ( condition ) REJECT, IF ( condition ) destination = expression,
// destination = expression, a bare expression), the header word and the
// destination variable.
#pragma once

#include <string_view>

#include "input/variable_table.h"
#include "transform/expression_store.h"

namespace loomkin::transform {

// Destination of a compiled statement besides a variable number.
inline constexpr int kRejectDestination = -1;
inline constexpr int kNoDestination = 0;

// makent: compiles `text` into a new entry whose header word is at
// `counts.tokens`. On success the counts are advanced past the entry and its
// constants and operator entries, `destination` is the variable number (or
// kRejectDestination, kNoDestination) and the result is true. On failure the
// messages are on `unit` and the counts are unchanged; variables created on
// the way stay in the table. Capacity limits stop the run.
bool makent(std::string_view text,
            int unit,
            const Store& store,
            StoreCounts& counts,
            const input::VariableSlots& slots,
            int& destination);

// makva2: accepts variable n as a destination when it is a slot of the table;
// a slot without a name becomes the REAL variable "NONAME".
bool makva2(int n, const input::VariableSlots& slots);

}  // namespace loomkin::transform
