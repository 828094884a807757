/*
 * Defines the library's store and the walk over its entries, which vary in length. No entry
 * records its length, so locate_entry steps from the first word with next_entry, which works out
 * each length from the header and the count words.
 */
#include "transform/expression_store.h"

#include <algorithm>
#include <cstddef>

static_assert(sizeof(loomkin_tx_operator) == 12);
// Fixes the layout for outside readers of tx_: 200 token words, 100 constants, 100 operator
// entries, then the counts.
static_assert(offsetof(loomkin_tx, tokens) == 0);
static_assert(offsetof(loomkin_tx, constants) == 800);
static_assert(offsetof(loomkin_tx, operators) == 1600);
static_assert(offsetof(loomkin_tx, ntokens) == 2800);
static_assert(offsetof(loomkin_tx, nconstants) == 2804);
static_assert(offsetof(loomkin_tx, noperators) == 2808);
static_assert(sizeof(loomkin_tx) == 2816);  // 2812 bytes of data, padded to a double

namespace loomkin::transform {
namespace {

constexpr loomkin_tx initial_store() {
  loomkin_tx tx{};
  for (auto& word : tx.tokens) word = kEndMarker;
  return tx;
}

}  // namespace
}  // namespace loomkin::transform

extern "C" {
// constinit has the end markers in place before any dynamic initialisation runs.
constinit loomkin_tx tx_ = loomkin::transform::initial_store();
}

namespace loomkin::transform {

Store library_store() {
  return Store{tx_.tokens,  tx_.constants,  tx_.operators,
               tx_.ntokens, tx_.nconstants, tx_.noperators};
}

void empty_store(const Store& store) {
  store.commit({});
  store.tokens[0] = kEndMarker;
}

int next_entry(std::span<const std::int32_t> tokens, int tokens_used, int entry) {
  const int limit = std::min<int>(tokens_used, static_cast<int>(tokens.size()));
  auto skip_list = [&](int count_word) {
    if (count_word >= limit) return -1;
    const int count = tokens[count_word];
    // Comparing with the words left avoids adding an oversized count to a position.
    if (count < 0 || count > limit - count_word - 1) return -1;
    return count_word + 1 + count;
  };
  const std::int32_t header = tokens[entry];
  int position = skip_list(entry + 1);
  // With a negative header at 0, a condition of 2 tokens and a value of 1, the lists end at 4 and
  // 6.
  if (position >= 0 && has_condition(header) && has_value_list(header))
    position = skip_list(position);
  return position;
}

// With two entries and n = 3, passed is 2 and the position is just past the last entry, so passed
// alone does not prove that entry n exists.
int locate_entry(const Store& store, int n, int& passed) {
  const int limit = std::min<int>(store.tokens_used, static_cast<int>(store.tokens.size()));
  int position = 0;
  passed = 0;
  while (passed < n - 1 && position < limit && store.tokens[position] != kEndMarker) {
    const int next = next_entry(store.tokens, limit, position);
    if (next < 0) return limit;  // a damaged entry ends the walk like the end marker
    position = next;
    ++passed;
  }
  return position;
}

}  // namespace loomkin::transform
