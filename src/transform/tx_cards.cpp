/*
 * Turns TX statements into entries of the shared store as cards arrive, then walks those entries
 * in order for each record. A parallel list of card texts lets a message quote the statement
 * behind an entry, so the nth text has to belong to the nth entry. The exported wrappers turn true
 * into 0 and false into -1.
 */
#include "transform/tx_cards.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "transform/eval.h"
#include "transform/expression_store.h"
#include "transform/operator_table.h"
#include "transform/statement_compiler.h"
#include "transform/text_argument.h"

namespace loomkin::transform {
namespace {

// The cards of the saved statements, in the store's order, for messages.
std::vector<std::string> saved_cards;

// Whether the postfix list whose count word is at `position` reads `slot`.
bool list_reads(const Store& store, int position, int slot) {
  // A negative token -k names operator entry k, counted from 1: -3 reads operators[2], and code
  // 105 there means variable 5. A reference through X carries code 99, so it does not match.
  const int count = store.tokens[position];
  for (int i = 1; i <= count; ++i) {
    const std::int32_t token = store.tokens[position + i];
    if (token < 0 && -token <= store.operators_used &&
        store.operators[-token - 1].code == kVariableCodeBase + slot)
      return true;
  }
  return false;
}

}  // namespace

bool txcard(std::string_view body, int unit) {
  int number = kAppend;
  int destination = kNoDestination;
  if (library_store().tokens_used == 0) saved_cards.clear();  // a new job's first card
  if (!save_statement(body, unit, number, input::table_slots(), destination)) return false;
  // Added before the destination check because a bare expression also occupies an entry; skipping
  // it would shift later texts. An all-blank body gives npos + 1 = 0, an empty text.
  saved_cards.emplace_back(body.substr(0, body.find_last_not_of(' ') + 1));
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
  const int limit = std::min<int>(store.tokens_used, kTokenWords);
  int entry = 0;
  for (int n = 1; entry >= 0 && entry < limit && store.tokens[entry] != kEndMarker; ++n) {
    double value = 0.0;
    switch (getent(unit, store, entry, slots, value)) {
      case EvalStatus::rejected:
        // Later statements are skipped, and assignments already made by earlier ones are not
        // undone here.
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

std::string statement_using(int slot) {
  const Store store = library_store();
  const int limit = std::min<int>(store.tokens_used, kTokenWords);
  int entry = 0;
  for (std::size_t n = 0; entry >= 0 && entry < limit && store.tokens[entry] != kEndMarker; ++n) {
    const std::int32_t header = store.tokens[entry];
    // The header's size is the destination and its sign marks a condition, so -5 writes variable 5
    // conditionally. Widening first keeps the smallest 32-bit value from overflowing.
    bool uses = std::llabs(static_cast<std::int64_t>(header)) == slot || list_reads(store, entry + 1, slot);
    const int next = next_entry(store.tokens, limit, entry);
    // With the header at 10 and a condition of 4 tokens, the value list's count word is at 10 + 2
    // + 4 = 16.
    if (!uses && next > 0 && has_condition(header) && has_value_list(header))
      uses = list_reads(store, entry + 2 + store.tokens[entry + 1], slot);
    if (uses) return n < saved_cards.size() ? "TX" + saved_cards[n] : "TX CARD " + std::to_string(n + 1);
    entry = next;
  }
  return {};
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
