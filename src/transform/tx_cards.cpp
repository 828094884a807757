/*
 * Saves the statement of each TX card and later runs the saved statements against the current
 * record. txcard leaves compiling and storing to save_statement and then refuses a statement that
 * has no destination. txform walks the entries from the front of the library store, evaluating
 * each with getent on the variable table, until one rejects the record or the entries end.
 */
#include "transform/tx_cards.h"

#include <algorithm>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "transform/eval.h"
#include "transform/statement_compiler.h"
#include "transform/text_argument.h"

namespace loomkin::transform {

bool txcard(std::string_view body, int unit) {
  int number = kAppend;
  int destination = kNoDestination;
  if (!save_statement(body, unit, number, input::table_slots(), destination)) return false;
  if (destination == kNoDestination) {
    io::write_list(unit, "** INVALID DESTINATION VARIABLE IN TX CARD **");
    io::write_list(unit, "EXAMPLE:     X5 = (X5+X3) / 2");
    return false;
  }
  return true;
}

bool txform(int unit) {
  const Store store = library_store();
  const input::VariableSlots slots = input::table_slots();
  // Keeps the walk inside both the words in use and the fixed size of the token table.
  const int limit = std::min<int>(store.tokens_used, kTokenWords);
  int entry = 0;
  // n numbers the statements from 1 for the error message, while entry is the index of a header
  // word; a negative entry also ends the walk.
  for (int n = 1; entry >= 0 && entry < limit && store.tokens[entry] != kEndMarker; ++n) {
    double value = 0.0;
    switch (getent(unit, store, entry, slots, value)) {
      case EvalStatus::rejected:
        // Later statements are skipped, but nothing here undoes what earlier ones assigned.
        return false;
      case EvalStatus::condition_missing:
        io::write_list(unit, "EVALUATION TIME ERROR IN TX FUNCTION #", n);
        host::message("TXFORM: ERROR");
        host::stop();
      default:
        break;
    }
    entry = next_entry(store.tokens, limit, entry);
  }
  return true;
}

}  // namespace loomkin::transform

using namespace loomkin;

extern "C" {

void txcard_(const loomkin_char* text, const int32_t* uout, int32_t* ierr) {
  host::exported(
      [&] { *ierr = transform::txcard(transform::statement_argument(text), *uout) ? 0 : -1; });
}

void txform_(const int32_t* uout, int32_t* ierr) {
  host::exported([&] { *ierr = transform::txform(*uout) ? 0 : -1; });
}

void inittx_(void) {}

}  // extern "C"
