// The operators, functions and named values of the transformation language,
// and the internal codes the compiled lists carry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace loomkin::transform {

// Internal codes of operator-list entries.
enum class OpCode : std::int32_t {
  add = 1,
  subtract = 2,
  multiply = 3,
  divide = 4,
  negate = 5,
  power = 6,
  pi = 7,
  log = 8,
  exp = 9,
  mod = 10,
  integer_part = 11,
  random = 12,
  sqrt = 13,
  log10 = 14,
  sin = 15,
  cos = 16,
  tan = 17,
  asin = 18,
  acos = 19,
  atan = 20,
  equal = 51,
  less = 52,
  greater = 53,
  less_equal = 54,
  greater_equal = 55,
  not_equal = 56,
  logical_and = 57,
  logical_or = 58,
  blank = 59,
  variable_by_number = 99,
};

// A reference to variable n by name has code kVariableCodeBase + n.
inline constexpr std::int32_t kVariableCodeBase = 100;
inline constexpr int kVariablePriority = 10;

struct OperatorRow {
  std::string_view name;
  OpCode code;
  int priority;  // base priority: larger binds tighter
  int operands;  // 2 infix, 1 prefix, 0 a value of its own
};

// The table in row order; the compiler searches it from the last row to the
// first, so that LOG10 wins over LOG.
inline constexpr std::array<OperatorRow, 30> kOperatorTable{{
    {"+", OpCode::add, 5, 2},
    {"-", OpCode::subtract, 5, 2},
    {"*", OpCode::multiply, 6, 2},
    {"/", OpCode::divide, 6, 2},
    {"-", OpCode::negate, 10, 1},
    {"X", OpCode::variable_by_number, 10, 1},
    {"EQ", OpCode::equal, 3, 2},
    {"LT", OpCode::less, 3, 2},
    {"GT", OpCode::greater, 3, 2},
    {"LE", OpCode::less_equal, 3, 2},
    {"GE", OpCode::greater_equal, 3, 2},
    {"NE", OpCode::not_equal, 3, 2},
    {"OR", OpCode::logical_or, 1, 2},
    {"AND", OpCode::logical_and, 2, 2},
    {"BLANK", OpCode::blank, 10, 1},
    {"**", OpCode::power, 7, 2},
    {"PI", OpCode::pi, 10, 0},
    {"LOG", OpCode::log, 10, 1},
    {"EXP", OpCode::exp, 10, 1},
    {"MOD", OpCode::mod, 7, 2},
    {"INT", OpCode::integer_part, 10, 1},
    {"RND", OpCode::random, 10, 0},
    {"SQRT", OpCode::sqrt, 10, 1},
    {"LOG10", OpCode::log10, 10, 1},
    {"SIN", OpCode::sin, 10, 1},
    {"COS", OpCode::cos, 10, 1},
    {"TAN", OpCode::tan, 10, 1},
    {"ASIN", OpCode::asin, 10, 1},
    {"ACOS", OpCode::acos, 10, 1},
    {"ATAN", OpCode::atan, 10, 1},
}};

}  // namespace loomkin::transform
