/*
 * Evaluates compiled statements against the variable table. An entry is a header word followed by
 * an optional condition and an optional value expression; getent decides from the header which are
 * present, getexp runs each as postfix code, and doop applies single operators, reading variables
 * through getvar. The result goes to its slot through setvar. Inside an expression a missing value
 * travels as kMissing, while in the table each slot has its own missing code, and getvar and
 * setvar translate between the two. Lists that break the expected layout stop the run.
 */
#include "transform/evaluator.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "transform/exported_args.h"
#include "transform/operator_table.h"
#include "transform/random_numbers.h"

namespace loomkin::transform {
namespace {

bool holds_number(input::FieldType type) {
  return type == input::FieldType::real || type == input::FieldType::integer;
}

// The range is tested before the type, so type() is not asked about a slot outside the table.
bool numeric_slot(int n, const input::VariableSlots& slots) {
  return n >= 1 && n <= slots.count() && holds_number(slots.type(n));
}

// The slot number X(a) refers to: a + 0.5 truncated toward zero. A number
// beyond the 32-bit range (or not a number) becomes one outside every table.
int slot_of_index(double a) {
  // An index of 2.6 gives trunc(3.1) = 3, and -0.7 gives trunc(-0.2) = 0, which is no slot.
  const double k = std::trunc(a + 0.5);
  // The condition is written as a negation so that NaN, for which both comparisons are false, also
  // takes this branch. Converting such a value to int would be undefined.
  if (!(k >= std::numeric_limits<std::int32_t>::min() &&
        k <= std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(k);
}

// An unusable slot and a missing value look the same from here on; the difference shows just in
// the message getvar prints.
double value_or_missing(int n, const input::VariableSlots& slots) {
  return getvar(n, slots).value_or(kMissing);
}

// A missing operand counts as false, so the logical operators yield 0 or 1 and do not pass the
// missing value on.
bool truth(double a) { return a != 0.0 && a != kMissing; }
double flag(bool b) { return b ? 1.0 : 0.0; }

[[noreturn]] void damaged_store() {
  host::message("EVAL: INVALID SAVED EXPRESSION");
  host::stop();
}

}  // namespace

// An unusable slot prints a message and the run goes on, whereas setvar stops for the same slot.
std::optional<double> getvar(int n, const input::VariableSlots& slots) {
  if (!numeric_slot(n, slots)) {
    io::write(io::kStdout, "(' VARIABLE X(',I2,') IS UNINITIALIZED')", n);
    return std::nullopt;
  }
  const double v = slots.value[n - 1];
  // The comparison uses the stored value before rounding. With a missing code of -9.5 in an
  // integer slot, rounding first would give -10 and the code would no longer match.
  if (v == slots.missv[n - 1]) return std::nullopt;
  return slots.type(n) == input::FieldType::integer ? std::round(v) : v;
}

void setvar(int n, double value, SetMode mode, const input::VariableSlots& slots) {
  if (!numeric_slot(n, slots)) {
    io::write(io::kStdout, "(' VARIABLE X(',I2,') IS OF WRONG TYPE FOR OPERATION')", n);
    host::message("SETVAR: ERROR IN VARIABLE TYPE");
    host::stop();
  }
  // In this mode the value argument is ignored and the slot's own code is stored, because that is
  // what getvar compares with.
  if (mode == SetMode::missing_code) {
    slots.value[n - 1] = slots.missv[n - 1];
  } else {
    slots.value[n - 1] = slots.type(n) == input::FieldType::integer ? std::round(value) : value;
  }
}

double doop(std::int32_t code, double a, double b, const input::VariableSlots& slots) {
  // Codes above the base name a variable directly: base + 7 reads slot 7, and a and b are not
  // used.
  if (code > kVariableCodeBase) return value_or_missing(code - kVariableCodeBase, slots);
  const bool a_missing = a == kMissing;
  const bool either_missing = a_missing || b == kMissing;
  switch (static_cast<OpCode>(code)) {
    case OpCode::add:
      return either_missing ? kMissing : a + b;
    case OpCode::subtract:
      return either_missing ? kMissing : a - b;
    case OpCode::multiply:
      return either_missing ? kMissing : a * b;
    case OpCode::divide:
      return either_missing ? kMissing : a / b;
    case OpCode::negate:
      return a_missing ? kMissing : -a;
    case OpCode::power:
      // The sign of the base is dropped, so -2 to the power 3 gives 8.
      return either_missing ? kMissing : std::pow(std::fabs(a), b);
    case OpCode::pi:
      return kPi;
    case OpCode::log:
      return a_missing ? kMissing : std::log(a);
    case OpCode::exp:
      return a_missing ? kMissing : std::exp(a);
    case OpCode::mod:
      // The remainder takes the sign of a: -7 and 3 give -1.
      return either_missing ? kMissing : std::fmod(a, b);
    case OpCode::integer_part:
      // Truncation is toward zero, so -2.7 becomes -2.
      return a_missing ? kMissing : std::trunc(a);
    case OpCode::random:
      return ranu();
    case OpCode::sqrt:
      return a_missing ? kMissing : std::sqrt(a);
    case OpCode::log10:
      return a_missing ? kMissing : std::log10(a);
    case OpCode::sin:
      return a_missing ? kMissing : std::sin(a);
    case OpCode::cos:
      return a_missing ? kMissing : std::cos(a);
    case OpCode::tan:
      return a_missing ? kMissing : std::tan(a);
    case OpCode::asin:
      return a_missing ? kMissing : std::asin(a);
    case OpCode::acos:
      return a_missing ? kMissing : std::acos(a);
    case OpCode::atan:
      return a_missing ? kMissing : std::atan(a);
    case OpCode::equal:
      // The comparisons do not check for missing operands. kMissing is compared like any number,
      // so two missing values are equal and give 1.
      return flag(a == b);
    case OpCode::less:
      return flag(a < b);
    case OpCode::greater:
      return flag(a > b);
    case OpCode::less_equal:
      return flag(a <= b);
    case OpCode::greater_equal:
      return flag(a >= b);
    case OpCode::not_equal:
      return flag(a != b);
    case OpCode::logical_and:
      return flag(truth(a) && truth(b));
    case OpCode::logical_or:
      return flag(truth(a) || truth(b));
    case OpCode::blank:
      return flag(a_missing);
    case OpCode::variable_by_number:
      // A missing index is caught before slot_of_index, which would take kMissing for an ordinary
      // number.
      return a_missing ? kMissing : value_or_missing(slot_of_index(a), slots);
  }
  // Reached when a code matches no operator, since the switch has no default.
  damaged_store();
}

// The word at position is a token count. A positive token t is constant t, a negative one operator
// -t, both numbered from 1. For 3 + 4 with constants 3 and 4 the words are 3, 1, 2, -1: 3 is held,
// then pushed while 4 is held, then 4 is pushed and the operator pops both, leaving 7.
double getexp(const Store& store, int& position, const input::VariableSlots& slots) {
  const int words = static_cast<int>(store.tokens.size());
  if (position < 0 || position >= words) damaged_store();
  const int count = store.tokens[position];
  // The last token must lie inside the list: with 10 words and position 6 at most 3 tokens fit, in
  // words 7 to 9. Comparing with the difference avoids an overflow from a huge count.
  if (count < 1 || count >= words - position) damaged_store();
  const int constants = static_cast<int>(store.constants.size());
  const int operators = static_cast<int>(store.operators.size());

  std::array<double, kValueStackDepth> stack;
  int pending = 0;
  double held = 0.0;
  for (int i = 1; i <= count; ++i) {
    // The latest result waits in held and is pushed when another token follows; at the first token
    // there is nothing to push yet.
    if (i > 1) {
      if (pending == kValueStackDepth) {
        host::message("EVAL: STACK OVERFLOW");
        host::stop();
      }
      stack[pending++] = held;
    }
    const std::int32_t token = store.tokens[position + i];
    if (token > 0) {
      if (token > constants) damaged_store();
      held = store.constants[token - 1];
      continue;
    }
    if (token == 0 || -token > operators) damaged_store();
    const OperatorEntry& op = store.operators[-token - 1];
    // The operand count is checked against the stack before popping, so pending cannot become
    // negative.
    if (op.operands > pending || op.operands < 0 || op.operands > 2) damaged_store();
    double a = 0.0;
    double b = 0.0;
    // The right operand was pushed last and comes off first; swapping the two pops would reverse
    // subtraction, division and the order comparisons.
    if (op.operands == 2) b = stack[--pending];
    if (op.operands >= 1) a = stack[--pending];
    held = doop(op.code, a, b, slots);
  }
  // Moves past the count word and its tokens. getent relies on this to find the value expression
  // directly behind the condition.
  position += count + 1;
  return held;
}

EvalStatus getent(
    int unit, const Store& store, int entry, const input::VariableSlots& slots, double& value) {
  // The value is cleared first, so a false or missing condition and a rejected entry return 0 and
  // not the caller's old number.
  value = 0.0;
  if (entry < 0 || entry >= static_cast<int>(store.tokens.size())) damaged_store();
  const std::int32_t header = store.tokens[entry];
  int position = entry + 1;
  if (has_condition(header)) {
    const double condition = getexp(store, position, slots);
    if (condition == kMissing) {
      io::write_list(unit, "** ERROR IN EVALUATION OF CONDITION **");
      return EvalStatus::condition_missing;
    }
    // Comparisons give 0 or 1, but any expression may be a condition: 0.3 counts as false, 0.5 and
    // -1 as true.
    if (std::fabs(condition) < 0.5) return EvalStatus::condition_false;
  }
  if (!has_value_list(header)) return EvalStatus::rejected;
  value = getexp(store, position, slots);
  // The size of the header is the destination slot. Widening to 64 bits first matters for the
  // smallest 32-bit integer, whose absolute value does not fit in 32 bits.
  const std::int64_t destination = std::llabs(static_cast<std::int64_t>(header));
  // Without a destination the result goes back through value alone, and the status is assigned
  // even if it is kMissing.
  if (destination == 0) return EvalStatus::assigned;
  // A destination beyond the table becomes count + 1, which fits an int and which setvar refuses
  // with its message and a stop.
  const int n = destination > slots.count() ? slots.count() + 1 : static_cast<int>(destination);
  if (value == kMissing) {
    setvar(n, value, SetMode::missing_code, slots);
    return EvalStatus::missing;
  }
  setvar(n, value, SetMode::value, slots);
  return EvalStatus::assigned;
}

}  // namespace loomkin::transform

using namespace loomkin;

namespace {

// The entries below take no slot count, so the caller's arrays must have this many elements.
constexpr int32_t kTableSlots = LOOMKIN_NSLOTS;

// A store of the sizes of tx_ passed as its lists alone.
struct ListsOnly {
  // The counts must stay declared above store: members are initialized in declaration order, and
  // the initializer of store uses them. Zero is enough because getent and getexp check against the
  // list sizes, not the used counts.
  int32_t ntokens = 0;
  int32_t nconstants = 0;
  int32_t noperators = 0;
  transform::Store store;
  // The casts drop const to suit exported_store; getent and getexp only read the lists.
  ListsOnly(const int32_t* tokens, const double* constants, const int32_t* operators)
      : store(transform::exported_store(const_cast<int32_t*>(tokens),
                                        ntokens,
                                        const_cast<double*>(constants),
                                        nconstants,
                                        const_cast<int32_t*>(operators),
                                        noperators)) {}
};

}  // namespace

extern "C" {

void getent_(const int32_t* uout,
             const int32_t* tokens,
             const int32_t* entry,
             const double* constants,
             const int32_t* operators,
             double* value,
             const double* missv,
             int32_t* ftype,
             double* x,
             int32_t* ierr) {
  host::exported([&] {
    const ListsOnly lists(tokens, constants, operators);
    *ierr = static_cast<int32_t>(
        transform::getent(*uout, lists.store, *entry,
                          transform::exported_slots(kTableSlots, value, missv, ftype), *x));
  });
}

// The position is handed back past the expression, so successive calls can read consecutive
// expressions. A missing result gives status -2, with kMissing itself in x.
void getexp_(const int32_t* tokens,
             int32_t* position,
             const double* constants,
             const int32_t* operators,
             double* value,
             const double* missv,
             int32_t* ftype,
             double* x,
             int32_t* ierr) {
  host::exported([&] {
    const ListsOnly lists(tokens, constants, operators);
    int p = *position;
    *x = transform::getexp(lists.store, p,
                           transform::exported_slots(kTableSlots, value, missv, ftype));
    *position = p;
    *ierr = *x == transform::kMissing ? -2 : 0;
  });
}

double doop_(const int32_t* code,
             const double* a,
             const double* b,
             double* value,
             const double* missv,
             int32_t* ftype,
             int32_t* ierr) {
  // Starts at 0 so that the return value is defined even if the body ends before assigning it.
  double result = 0.0;
  host::exported([&] {
    result =
        transform::doop(*code, *a, *b, transform::exported_slots(kTableSlots, value, missv, ftype));
    *ierr = 0;
  });
  return result;
}

void getvar_(const int32_t* n,
             double* value,
             const double* missv,
             int32_t* ftype,
             double* x,
             int32_t* ierr) {
  host::exported([&] {
    // Status -1 covers both an unusable slot and a missing value; in either case x keeps what the
    // caller had in it.
    const auto v =
        transform::getvar(*n, transform::exported_slots(kTableSlots, value, missv, ftype));
    *ierr = v ? 0 : -1;
    if (v) *x = *v;
  });
}

void setvar_(const int32_t* n,
             const double* x,
             const int32_t* mode,
             double* value,
             const double* missv,
             int32_t* ftype,
             int32_t* ierr) {
  host::exported([&] {
    // The mode is checked before the cast, because setvar treats whatever is not missing_code as a
    // plain value.
    if (*mode != 1 && *mode != 2) {
      host::message("SETVAR: INVALID MODE");
      host::stop();
    }
    transform::setvar(*n, *x, static_cast<transform::SetMode>(*mode),
                      transform::exported_slots(kTableSlots, value, missv, ftype));
    *ierr = 0;
  });
}

}  // extern "C"
