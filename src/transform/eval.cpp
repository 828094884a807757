/*
 * Runs the transformation language by mode: reset, compile and evaluate once, save, or evaluate a
 * saved entry. Saved entries lie one after another in the token list of the library store and end
 * at a marker; locate_entry finds an entry by walking that list. Both compiling modes work on a
 * copy of the store's counts, and a saved statement becomes permanent when that copy is committed.
 * Single evaluations leave the counts alone and put the marker back, so the next statement
 * compiles over them.
 */
#include "transform/eval.h"

#include <algorithm>
#include <array>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "transform/exported_args.h"
#include "transform/statement_compiler.h"
#include "transform/text_argument.h"

namespace loomkin::transform {
namespace {

// Walks past every saved entry.
constexpr int kPastEveryEntry = kTokenWords + 1;

// Restores the end marker over the header of an entry compiled for one
// evaluation, however the evaluation ends.
class EndMarkerRestored {
 public:
  // Binds a reference to the word itself, so the token storage must outlive this guard.
  EndMarkerRestored(const Store& store, int word) : word_(store.tokens[word]) {}
  EndMarkerRestored(const EndMarkerRestored&) = delete;
  EndMarkerRestored& operator=(const EndMarkerRestored&) = delete;
  ~EndMarkerRestored() { word_ = kEndMarker; }

 private:
  std::int32_t& word_;
};

}  // namespace

// Slots are numbered from 1 while the arrays start at 0, hence n - 1. Whichever table is passed
// in, the store emptied at the end is the library's.
void empty_store_and_table(const input::VariableSlots& slots) {
  for (int n = 1; n <= slots.count(); ++n) {
    const std::span<char> name = slots.name_field(n);
    std::fill(name.begin(), name.end(), ' ');
    slots.namlen[n - 1] = 0;
    slots.ftype[n - 1] = static_cast<std::int32_t>(input::FieldType::free);
    slots.value[n - 1] = slots.missv[n - 1];
  }
  empty_store(library_store());
}

void reset_job_state() { empty_store_and_table(input::table_slots()); }

EvalStatus evaluate_once(std::string_view text,
                         int unit,
                         const input::VariableSlots& slots,
                         int& destination,
                         double& value) {
  const Store store = library_store();
  int passed = 0;
  const int entry = locate_entry(store, kPastEveryEntry, passed);
  StoreCounts scratch = store.counts();
  // Compilation starts on the word of the end marker. If the saved entries fill words 0 to 11 and
  // the marker is at 12, the new header lands on 12 and the guard below later writes the marker
  // there again.
  scratch.tokens = entry;
  if (!makent(text, unit, store, scratch, slots, destination)) return EvalStatus::compile_error;
  EndMarkerRestored restore(store, entry);
  return getent(unit, store, entry, slots, value);
}

bool save_statement(std::string_view text,
                    int unit,
                    int& number,
                    const input::VariableSlots& slots,
                    int& destination) {
  const Store store = library_store();
  int passed = 0;
  const int entry = locate_entry(store, number, passed);
  // The number reported is where the walk stopped: with three entries saved, 999 passes three and
  // becomes 4. It is set before compiling, so it changes even if the statement is refused.
  number = passed + 1;
  StoreCounts counts = store.counts();
  counts.tokens = entry;
  // A replacement compiles over the entries it replaces: keep them until it
  // has succeeded.
  std::array<std::int32_t, kTokenWords> kept;
  // The saved range includes the end marker after the used words: with entry 5 and 11 words used
  // it is 12 - 5 = 7 words. The minimum keeps it inside the list when that is full.
  const auto replaced =
      store.tokens.subspan(entry, std::min<int>(store.tokens_used + 1, kTokenWords) - entry);
  std::copy(replaced.begin(), replaced.end(), kept.begin());
  if (!makent(text, unit, store, counts, slots, destination)) {
    std::copy_n(kept.begin(), replaced.size(), replaced.begin());
    return false;
  }
  // Commit makes the new counts valid, and the marker right behind the new entry is what cuts off
  // the older entries that followed it.
  store.commit(counts);
  store.tokens[counts.tokens] = kEndMarker;
  return true;
}

// A number below 1 returns unchanged, but one beyond the entries is replaced even though nothing
// is evaluated: 9 with four entries saved comes back as 5.
EvalStatus evaluate_saved(int& number, int unit, const input::VariableSlots& slots, double& value) {
  if (number < 1) return EvalStatus::no_entry;
  const Store store = library_store();
  int passed = 0;
  const int entry = locate_entry(store, number, passed);
  number = passed + 1;
  // The position is compared with the used length first, so the token is read just when it lies
  // inside the used part of the list.
  if (entry >= std::min<int>(store.tokens_used, kTokenWords) || store.tokens[entry] == kEndMarker)
    return EvalStatus::no_entry;
  return getent(unit, store, entry, slots, value);
}

// The modes share one integer result: saving gives 0 or -1, the evaluating modes give their
// EvalStatus. A mode outside the enumeration matches no case and reaches the stop below the
// switch.
std::int32_t eval(std::int32_t mode,
                  std::string_view text,
                  int unit,
                  int& number,
                  const input::VariableSlots& slots,
                  int& destination,
                  double& value) {
  switch (static_cast<EvalMode>(mode)) {
    case EvalMode::reset:
      empty_store_and_table(slots);
      return 0;
    case EvalMode::evaluate_once:
      return static_cast<std::int32_t>(evaluate_once(text, unit, slots, destination, value));
    case EvalMode::save:
      return save_statement(text, unit, number, slots, destination) ? 0 : -1;
    case EvalMode::evaluate_saved:
      return static_cast<std::int32_t>(evaluate_saved(number, unit, slots, value));
  }
  host::message("EVAL: INVALID CALL TO EVAL (MODE)");
  host::stop();
}

}  // namespace loomkin::transform

using namespace loomkin;

extern "C" {

void eval_(const int32_t* mode,
           const loomkin_char* text,
           const int32_t* uout,
           int32_t* number,
           const int32_t* nslots,
           double* value,
           const double* missv,
           int32_t* ftype,
           loomkin_char* vname,
           int32_t* namlen,
           int32_t* ivar,
           double* x,
           int32_t* ierr) {
  host::exported([&] {
    const input::VariableSlots table =
        transform::exported_slots(*nslots, value, missv, ftype, vname, namlen);
    // The text argument is read for modes 1 and 2 alone; for the others the pointer is not used
    // and an empty view is passed.
    const bool uses_text = *mode == 1 || *mode == 2;
    // The in-out arguments pass through locals that start with the caller's values, so a mode that
    // does not set one of them hands it back unchanged.
    int n = *number;
    int destination = *ivar;
    double result = *x;
    *ierr =
        transform::eval(*mode, uses_text ? transform::statement_argument(text) : std::string_view(),
                        *uout, n, table, destination, result);
    *number = n;
    *ivar = destination;
    *x = result;
  });
}

}  // extern "C"
