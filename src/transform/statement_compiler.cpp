/*
 * Compiles one TX statement into an entry of the token store: a header word, the list of the
 * condition if there is one, then the list of the expression. makent checks for room and runs a
 * StatementCompilation, which works on its own copy of the counts and hands it back only when the
 * whole statement has compiled. The header is written last, since it depends on the destination.
 * Positions in the text count from 1, while find and substr count from 0.
 */
#include "transform/statement_compiler.h"

#include <optional>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "io/record_io.h"
#include "transform/exported_args.h"
#include "transform/expression_compiler.h"
#include "transform/operator_table.h"
#include "transform/text_argument.h"

namespace loomkin::transform {
namespace {

constexpr const char* kSyntaxError = "** SYNTAX ERROR IN EXPRESSION **";
constexpr const char* kInvalidForm = "** INVALID FORM FOR CONDITIONAL EXPRESSION **";
constexpr const char* kInvalidDestination = "** INVALID DESTINATION VARIABLE SPECIFICATION **";

// One statement being compiled: the text, where its entry goes, and the
// counts as they stand after what has been compiled so far.
class StatementCompilation {
 public:
  StatementCompilation(std::string_view text,
                       int unit,
                       const Store& store,
                       StoreCounts counts,
                       const input::VariableSlots& slots)
      : text_(text),
        unit_(unit),
        store_(store),
        slots_(slots),
        header_word_(counts.tokens),
        counts_(counts) {
    // header_word_ keeps the count from before this step: with 40 tokens in use the header goes to
    // word 40 and the first list starts at 41.
    ++counts_.tokens;  // the header word
  }

  bool run(StoreCounts& counts, int& destination) {
    const auto first = input::nspace(text_, 1);
    if (!first) {
      io::write_list(unit_, kSyntaxError);
      return false;
    }
    int k = *first;
    bool conditional = false;
    if (input::looking_at(text_, k, "IF")) {
      if (!compile_condition(k)) return false;
      conditional = true;
    }
    std::int32_t header = 0;
    // REJECT counts only when nothing but blanks follows its six letters; otherwise the text is
    // tried as an assignment, so REJECTS = 1 can still name a destination.
    if (input::looking_at(text_, k, "REJECT") && !input::nspace(text_, k + 6)) {
      if (!conditional) return form_error(k);
      header = kRejectHeader;
      destination = kRejectDestination;
    } else if (!compile_assignment(k, conditional, destination)) {
      return false;
    } else {
      // The sign marks a conditional assignment: 5 for X5 = ..., -5 for the same after an IF. No
      // condition is lost on a zero, because a conditional statement without a destination is
      // refused.
      header = conditional ? -destination : destination;
    }
    store_.tokens[header_word_] = header;
    counts = counts_;
    return true;
  }

 private:
  bool report(const char* message, int k) {
    io::write_list(unit_, message);
    input::errloc(unit_, text_, k);
    return false;
  }
  bool form_error(int k) { return report(kInvalidForm, k); }
  bool destination_error(int k) { return report(kInvalidDestination, k); }

  bool compile_list(std::string_view expression) {
    if (makexp(expression, unit_, store_, counts_, slots_)) return true;
    io::write_list(unit_, kSyntaxError);
    return false;
  }

  // IF ( condition ): compiles the condition and moves k to what follows.
  bool compile_condition(int& k) {
    const int after_if = k + 2;
    const auto group = input::par(text_, after_if);
    if (!group) return form_error(input::nspace(text_, after_if).value_or(after_if));
    // open and close are the 1-based positions of the parentheses, so open is also the 0-based
    // index of the first character inside. In "IF (X1) REJECT" they are 4 and 7, and substr(4, 2)
    // gives X1.
    if (!compile_list(text_.substr(group->open, group->close - group->open - 1))) return false;
    const auto rest = input::nspace(text_, group->close + 1);
    if (!rest) return form_error(group->close + 1);
    k = *rest;
    return true;
  }

  // destination = expression, or a bare expression when there is no "=".
  bool compile_assignment(int k, bool conditional, int& destination) {
    // The search starts at k, behind the condition, so an "=" inside the parentheses is not taken
    // for the assignment.
    const std::size_t equals = text_.find('=', k - 1);
    if (equals == std::string_view::npos) {
      if (conditional) return destination_error(k);
      destination = kNoDestination;
      return compile_list(text_);
    }
    const int equals_position = static_cast<int>(equals) + 1;
    // The right side goes first: the destination is not yet looked up or created while its own
    // expression is compiled, and a right side that fails creates none.
    if (!compile_list(text_.substr(equals + 1))) return false;
    const auto n = resolve_destination(k, equals_position);
    if (!n) return false;
    destination = *n;
    return true;
  }

  // The destination between k and the "=": X and a variable number, or a
  // name (found or created).
  std::optional<int> resolve_destination(int k, int equals_position) {
    int after = k;
    std::optional<int> n;
    // A leading X always means a variable number; if that fails, the text is not tried again as a
    // name.
    if (input::char_at(text_, k) == 'X') {
      after = k + 1;
      const auto number = input::ixno(text_, after);
      if (number.ok() && makva2(number.value, slots_)) n = number.value;
    } else if (const int length = input::name_length_at(text_, k); length > 0) {
      // name_readable has already reported the reason, so no second message is written here.
      if (!name_readable(k, length)) return std::nullopt;
      n = input::makvar(text_, after, input::Lookup::find_or_create, slots_);
    }
    // The destination must reach up to the "=", blanks aside. In "X5 Y = 1" variable 5 is read but
    // Y stands before the "=", so the error points at Y; when no variable was found it points at
    // the start.
    if (!n || input::nspace(text_, after) != equals_position) {
      destination_error(n ? input::nspace(text_, after).value_or(after) : k);
      return std::nullopt;
    }
    return n;
  }

  // A destination name must read back as itself: not too long for the
  // table, and not an earlier variable's name or a function's name followed
  // by more characters, which every later reference would take instead.
  bool name_readable(int k, int length) {
    if (length > slots_.name_width) return report("NAME LONGER THAN 12 CHARACTERS", k);
    int after = k;
    // Reads the name the way an expression would. If AGE is a variable, AGE2 reads as AGE, 3
    // characters of 4, and is refused; a name that reads as nothing is free to be created.
    const auto read_as = getop(text_, after, Expected::operand, slots_);
    if (!read_as) return true;
    const bool variable = read_as->code > kVariableCodeBase;
    if (variable && after - k == length) return true;  // the variable itself
    const std::string message = input::begins_with_message(
        text_.substr(k - 1, length), variable ? "EARLIER NAME" : "FUNCTION NAME",
        text_.substr(k - 1, after - k));
    return report(message.c_str(), k);
  }

  std::string_view text_;
  int unit_;
  const Store& store_;
  const input::VariableSlots& slots_;
  int header_word_;
  StoreCounts counts_;
};

}  // namespace

bool makent(std::string_view text,
            int unit,
            const Store& store,
            StoreCounts& counts,
            const input::VariableSlots& slots,
            int& destination) {
  // At least two words must be free, the header and one more: a store of 100 words accepts an
  // entry at 98 and stops at 99.
  if (counts.tokens >= static_cast<int>(store.tokens.size()) - 1) {
    io::write_list(unit, "EVAL: TOO MANY SAVED EXPRESSIONS");
    host::message("EVAL: TOO MANY SAVED EXPRESSIONS");
    host::stop();
  }
  return StatementCompilation(text, unit, store, counts, slots).run(counts, destination);
}

bool makva2(int n, const input::VariableSlots& slots) {
  if (n < 1 || n > slots.count()) return false;
  // A name length of 0 marks an unnamed slot; a slot that has a name keeps its name and type.
  if (slots.namlen[n - 1] == 0) slots.define(n, "NONAME", input::FieldType::real);
  return true;
}

}  // namespace loomkin::transform

using namespace loomkin;

extern "C" {

void makent_(const loomkin_char* text,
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
             int32_t* ivar,
             int32_t* ierr) {
  host::exported([&] {
    const transform::Store store = transform::exported_store(
        tokens, *ntokens, constants, *nconst, operators, *nops, *maxtok, *maxcon, *maxops);
    transform::StoreCounts counts = store.counts();
    // Compiled into a local copy, because a bare expression sets the destination before its list
    // is compiled and may still fail; the caller's value changes only on success.
    int destination = *ivar;
    const bool ok = transform::makent(
        transform::statement_argument(text), *uout, store, counts,
        transform::exported_slots(*nslots, value, missv, ftype, vname, namlen), destination);
    if (ok) {
      store.commit(counts);
      *ivar = destination;
    }
    *ierr = ok ? 0 : -1;
  });
}

void makva2_(const int32_t* n,
             const int32_t* nslots,
             double* value,
             const double* missv,
             int32_t* ftype,
             loomkin_char* vname,
             int32_t* namlen,
             int32_t* ierr) {
  host::exported([&] {
    *ierr = transform::makva2(
                *n, transform::exported_slots(*nslots, value, missv, ftype, vname, namlen))
                ? 0
                : -1;
  });
}

}  // extern "C"
