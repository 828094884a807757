/*
 * Compiles one infix expression into a counted postfix token list: a scan from left to right, then
 * a reordering pass. makexp runs an ExpressionScan, which switches between expecting an operand
 * and a binary operator, and getop recognizes table rows and variables for it. Parentheses leave
 * no token; their depth raises the priority of the operators inside, and to_postfix orders by
 * priority alone. A syntax error returns false, while a full store list ends the run. Counts
 * advance in the caller's StoreCounts, so the caller decides whether the result is kept.
 */
#include "transform/expression_compiler.h"

#include <array>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "io/record_io.h"
#include "transform/exported_args.h"
#include "transform/operator_table.h"
#include "transform/text_argument.h"

namespace loomkin::transform {
namespace {

// The name at k when it is a character field's (which no expression reads).
std::string character_field_at(std::string_view text, int k, const input::VariableSlots& slots) {
  const int length = input::name_length_at(text, k);
  if (length == 0) return {};
  const std::string_view name = text.substr(static_cast<std::size_t>(k - 1), static_cast<std::size_t>(length));
  // Used only to choose a clearer message after getop has found no operand; it has no effect on
  // what compiles.
  for (int slot = 1; slot <= slots.count(); ++slot)
    if (slots.type(slot) == input::FieldType::character && slots.name(slot) == name)
      return std::string(name);
  return {};
}


// Where an operand is expected, a row may stand for a value itself (0 operands) or be a prefix
// that still needs one (1 operand). Binary rows fit only after a complete operand.
bool row_fits(const OperatorRow& row, Expected expected) {
  if (expected == Expected::operand) return row.operands == 0 || row.operands == 1;
  return row.operands == 2;
}

[[noreturn]] void list_operators_and_stop() {
  io::write_list(io::kStdout, "LIST OF OPERATORS -- VERSION DATE: 6/88");
  for (const OperatorRow& row : kOperatorTable) io::write_list(io::kStdout, row.name);
  host::stop();
}

// A limit of the store ends the run: the message goes to the message unit
// (the terse report, beside the echoed card) and to the console.
[[noreturn]] void capacity_stop(int unit, const char* message) {
  io::write_list(unit, message);
  host::message(message);
  host::stop();
}

// The scan of one expression: appends tokens after the count word and
// reports the first syntax error.
class ExpressionScan {
 public:
  ExpressionScan(std::string_view text,
                 int unit,
                 const Store& store,
                 StoreCounts& counts,
                 const input::VariableSlots& slots)
      : text_(text), unit_(unit), store_(store), counts_(counts), slots_(slots) {}

  bool run() {
    // The count word is reserved before any token so that it precedes the list; its value is known
    // only once to_postfix has run.
    count_word_ = reserve_word();
    first_token_ = counts_.tokens;
    while (const auto next = input::nspace(text_, k_)) {
      k_ = *next;
      const char c = text_[k_ - 1];
      if (c == '(') {
        if (!operand_expected_) return fail("ILLEGAL PLACEMENT OF (");
        ++depth_;
        ++k_;
      } else if (c == ')') {
        if (operand_expected_) return fail("ILLEGAL PLACEMENT OF )");
        // The depth drops before the test, so a closing parenthesis with none open gives -1 and is
        // reported at its own position.
        if (--depth_ < 0) return fail("UNMATCHED )");
        ++k_;
      } else if (operand_expected_) {
        if (!scan_operand()) return false;
      } else if (!scan_operator()) {
        return false;
      }
    }
    if (depth_ > 0) return fail("UNMATCHED (");
    // Catches text that ends after an operator, and also text with nothing in it, since the scan
    // starts out expecting an operand.
    if (operand_expected_) return fail("MISSING OPERAND");
    to_postfix();
    return true;
  }

 private:
  bool fail(std::string_view message) {
    io::write_list(unit_, message);
    input::errloc(unit_, text_, k_);
    return false;
  }

  // The next word of the token list; the last word always stays free for the
  // end marker that follows the entry.
  int reserve_word() {
    // In a list of 10 words the last index handed out is 8; index 9 remains for the end marker.
    if (counts_.tokens >= static_cast<int>(store_.tokens.size()) - 1)
      capacity_stop(unit_, "EVAL: TOKEN LIST OVERFLOW");
    return counts_.tokens++;
  }

  void append_token(std::int32_t token) { store_.tokens[reserve_word()] = token; }

  bool scan_operand() {
    // The number is read with a copy of the position, so that k_ still points at the start of the
    // operand if it has to be tried as a name or reported as an error.
    int k = k_;
    if (const auto number = input::xno(text_, k); number.ok()) {
      if (counts_.constants >= static_cast<int>(store_.constants.size()))
        capacity_stop(unit_, "EVAL: CONSTANT LIST OVERFLOW");
      store_.constants[counts_.constants++] = number.value;
      k_ = k;
      operand_expected_ = false;
      // The count has already been advanced, so constants are numbered from 1. Positive tokens are
      // constants and negative ones operator entries; 0 is neither.
      append_token(counts_.constants);
      return true;
    }
    const auto found = getop(text_, k_, Expected::operand, slots_);
    if (!found) {
      if (input::name_length_at(text_, k_) > slots_.name_width)
        return fail("NAME LONGER THAN 12 CHARACTERS");
      if (const std::string text_field = character_field_at(text_, k_, slots_); !text_field.empty())
        return fail("VARIABLE " + text_field + " IS TEXT (AN A FIELD): A TX CARD CANNOT USE IT");
      return fail("ILLEGAL OPERAND");
    }
    // Of two items at the same depth where operands are expected, the later
    // binds tighter: a chain of prefix rows applies from the right.
    append_operator(*found, found->priority + counts_.operators);
    // A variable or a row without operands completes the operand. After a prefix row the scan goes
    // on expecting one.
    operand_expected_ = found->operands != 0;
    return true;
  }

  bool scan_operator() {
    const auto found = getop(text_, k_, Expected::binary_operator, slots_);
    if (!found) return fail("ILLEGAL OPERATOR");
    append_operator(*found, found->priority);
    operand_expected_ = true;
    return true;
  }

  void append_operator(const Recognized& op, int priority) {
    if (counts_.operators >= static_cast<int>(store_.operators.size()))
      capacity_stop(unit_, "EVAL: OPERATOR LIST OVERFLOW");
    // Each open parenthesis adds kParenthesisWeight, so an operator at depth 2 carries twice that
    // weight. The weight must exceed the spread of the other priorities for parentheses to
    // override them.
    store_.operators[counts_.operators++] = {op.code, priority + kParenthesisWeight * depth_,
                                             op.operands};
    append_token(-counts_.operators);
  }

  // Undoes the numbering from append_operator: token -3 refers to the entry at index 2.
  int priority_of(std::int32_t token) const { return store_.operators[-token - 1].priority; }

  // Reorders the appended tokens in place into evaluation order: an operator
  // first sends on every pending operator of higher or equal priority, so
  // binary operators of equal priority associate to the left.
  void to_postfix() {
    std::array<std::int32_t, kOperatorStackDepth> pending;
    int top = 0;
    // Writing over the same list is possible because out never passes i: each token read is either
    // written at once or held in pending. For two binary operators of equal priority between
    // constants, 1 -1 2 -2 3 becomes 1 2 -1 3 -2, so the first operation is done first.
    int out = first_token_;
    for (int i = first_token_; i < counts_.tokens; ++i) {
      const std::int32_t token = store_.tokens[i];
      if (token > 0) {
        store_.tokens[out++] = token;
        continue;
      }
      const int priority = priority_of(token);
      while (top > 0 && priority_of(pending[top - 1]) >= priority)
        store_.tokens[out++] = pending[--top];
      // Only operators of rising priority pile up here, so deep nesting or long prefix chains
      // reach this limit, not the mere length of an expression.
      if (top == kOperatorStackDepth) capacity_stop(unit_, "EVAL: STACK OVERFLOW");
      pending[top++] = token;
    }
    while (top > 0) store_.tokens[out++] = pending[--top];
    // The count leaves out the count word itself; reordering neither adds nor drops tokens.
    store_.tokens[count_word_] = out - first_token_;
  }

  std::string_view text_;
  int unit_;
  const Store& store_;
  StoreCounts& counts_;
  const input::VariableSlots& slots_;
  int k_ = 1;
  int depth_ = 0;
  bool operand_expected_ = true;
  int count_word_ = 0;
  int first_token_ = 0;
};

}  // namespace

std::optional<Recognized> getop(std::string_view text,
                                int& k,
                                Expected expected,
                                const input::VariableSlots& slots) {
  // Rows are tried from the end of the table, so when several names match at k the latest row
  // wins. Reordering the table can therefore change how text is read. Variables come after all
  // rows.
  for (auto row = kOperatorTable.rbegin(); row != kOperatorTable.rend(); ++row) {
    if (!row_fits(*row, expected) || !input::looking_at(text, k, row->name)) continue;
    k += static_cast<int>(row->name.size());
    return Recognized{static_cast<std::int32_t>(row->code), row->priority, row->operands};
  }
  // A name longer than a slot's name is never looked up: its first characters
  // could match another variable.
  if (expected == Expected::operand && input::name_length_at(text, k) <= slots.name_width) {
    // The slot number is folded into the code: slot 7 gives kVariableCodeBase + 7, so evaluation
    // needs no name.
    if (const auto n = input::makvar(text, k, input::Lookup::find, slots))
      return Recognized{kVariableCodeBase + *n, kVariablePriority, 0};
  }
  if (input::char_at(text, k) == '?') list_operators_and_stop();
  return std::nullopt;
}

// On false, counts may already have advanced past the tokens of the failed expression. The caller
// must discard them, or the broken list becomes part of the store.
bool makexp(std::string_view text,
            int unit,
            const Store& store,
            StoreCounts& counts,
            const input::VariableSlots& slots) {
  return ExpressionScan(text, unit, store, counts, slots).run();
}

}  // namespace loomkin::transform

using namespace loomkin;

extern "C" {

void makexp_(const loomkin_char* text,
             const int32_t* uout,
             int32_t* tokens,
             int32_t* ntokens,
             const int32_t* maxtok,
             double* constants,
             int32_t* nconst,
             const int32_t* maxcon,
             int32_t* operators,
             int32_t* nops,
             const int32_t* maxops,
             const int32_t* nslots,
             double* value,
             const double* missv,
             int32_t* ftype,
             loomkin_char* vname,
             int32_t* namlen,
             int32_t* ierr) {
  host::exported([&] {
    const transform::Store store = transform::exported_store(
        tokens, *ntokens, constants, *nconst, operators, *nops, *maxtok, *maxcon, *maxops);
    transform::StoreCounts counts = store.counts();
    const bool ok =
        transform::makexp(transform::statement_argument(text), *uout, store, counts,
                          transform::exported_slots(*nslots, value, missv, ftype, vname, namlen));
    // The scan works on a separate set of counts, committed only on success. What a rejected
    // expression wrote lies beyond the committed counts.
    if (ok) store.commit(counts);
    *ierr = ok ? 0 : -1;
  });
}

void getop_(const loomkin_char* text,
            int32_t* k,
            int32_t* kind,
            const int32_t* nslots,
            double* value,
            const double* missv,
            int32_t* ftype,
            loomkin_char* vname,
            int32_t* namlen,
            int32_t* code,
            int32_t* priority,
            int32_t* ierr) {
  host::exported([&] {
    // kind goes in as the item expected (1 for an operand, otherwise a binary operator) and comes
    // back as the number of operands, so a caller in a loop must set it again each time. When
    // nothing is found only ierr is written.
    int position = *k;
    const auto expected =
        *kind == 1 ? transform::Expected::operand : transform::Expected::binary_operator;
    const auto found =
        transform::getop(transform::statement_argument(text), position, expected,
                         transform::exported_slots(*nslots, value, missv, ftype, vname, namlen));
    *ierr = found ? 0 : -1;
    if (!found) return;
    *k = position;
    *kind = found->operands;
    *code = found->code;
    *priority = found->priority;
  });
}

}  // extern "C"
