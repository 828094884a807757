// The expression store: the compiled TX statements of a job, held in the
// exported area tx_. Entries lie one after another in the token list; each is
// a header word followed by one or two postfix lists (a count word and its
// tokens), and the word after the last entry holds the end marker.
//
// Positions in the token list are 0-based word indices here (the number of
// words before the word).
#pragma once

#include <cstdint>
#include <span>

#include "loomkin/transform.h"

namespace loomkin::transform {

inline constexpr int kTokenWords = LOOMKIN_TX_TOKENS;
inline constexpr int kConstantSlots = LOOMKIN_TX_CONSTANTS;
inline constexpr int kOperatorSlots = LOOMKIN_TX_OPERATORS;

inline constexpr std::int32_t kEndMarker = 999;
inline constexpr std::int32_t kRejectHeader = -999;
inline constexpr std::int32_t kNoDestinationHeader = 0;

using OperatorEntry = loomkin_tx_operator;

// The three counts of the store: words of the token list, constants and
// operator-list entries in use.
struct StoreCounts {
  int tokens = 0;
  int constants = 0;
  int operators = 0;
};

// A view of an expression store: its three lists, with their sizes, and its
// counts.
struct Store {
  std::span<std::int32_t> tokens;
  std::span<double> constants;
  std::span<OperatorEntry> operators;
  std::int32_t& tokens_used;
  std::int32_t& constants_used;
  std::int32_t& operators_used;

  StoreCounts counts() const { return {tokens_used, constants_used, operators_used}; }
  void commit(const StoreCounts& c) const {
    tokens_used = c.tokens;
    constants_used = c.constants;
    operators_used = c.operators;
  }
};

// The library's store, tx_.
Store library_store();

// Empties a store: no entries, counts 0, the end marker in the first word.
void empty_store(const Store& store);

// Whether a header word is conditional (a condition list precedes the value
// list, or stands alone for a reject).
inline bool has_condition(std::int32_t header) { return header < 0; }
inline bool has_value_list(std::int32_t header) { return header != kRejectHeader; }

// The position of the entry after the one whose header word is at `entry`,
// or -1 when the entry's lists run past the words in use.
int next_entry(std::span<const std::int32_t> tokens, int tokens_used, int entry);

// The position of entry n (1-based), found by stepping over the entries
// before it from the first word; stops early at the end marker or at the end
// of the words in use. `passed` receives the number of entries stepped over.
int locate_entry(const Store& store, int n, int& passed);

}  // namespace loomkin::transform
