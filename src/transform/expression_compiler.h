// Compilation of one expression of a TX statement into a postfix list of the
// expression store: the scan into operands and operators, operator
// recognition, and the conversion to postfix order by priorities.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/variable_table.h"
#include "transform/expression_store.h"

namespace loomkin::transform {

// Each parenthesis level raises a priority by this much: more than the
// largest base priority plus the number of operator entries a store can
// hold, so that depth always decides first.
inline constexpr int kParenthesisWeight = 1000;
// Operators pending in the conversion to postfix.
inline constexpr int kOperatorStackDepth = 20;

// What getop recognises where an operand (kind 1) or an operator (kind 2) is
// expected.
enum class Expected : int { operand = 1, binary_operator = 2 };

struct Recognized {
  std::int32_t code = 0;
  int priority = 0;  // base priority
  int operands = 0;
};

// getop: the operator, function, named value or variable name at position k
// (1-based) of `text`. Table rows are tried from the last to the first; where
// an operand is expected a row of operand count 0 or 1 fits, and then a
// variable name (found, never created; a name longer than the slots' names
// is not looked up). On success k moves past the name.
// A "?" lists the operators on standard output and stops the run.
std::optional<Recognized> getop(std::string_view text,
                                int& k,
                                Expected expected,
                                const input::VariableSlots& slots);

// makexp: appends the postfix list of `text` (its count word, then its tokens)
// at word `counts.tokens`, with the constants and operator entries it needs
// after `counts.constants` and `counts.operators`, and advances the counts.
// The store's own counts are not touched. A syntax error writes its message
// and the text with a caret under the position reached to `unit`, and returns
// false; capacity limits stop the run.
bool makexp(std::string_view text,
            int unit,
            const Store& store,
            StoreCounts& counts,
            const input::VariableSlots& slots);

}  // namespace loomkin::transform
