#include "input/key_set.h"

#include <algorithm>

namespace loomkin::input {
namespace {

constexpr std::size_t kFirstSlots = 1024;

// Mixes every bit of the key into the low bits that choose the slot (the
// finalizer of splitmix64): IDs 1, 2, 3... and double bit patterns that
// differ only in their high bits spread over the table alike.
std::uint64_t mixed(std::uint64_t key) {
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebULL;
  return key ^ (key >> 31);
}

}  // namespace

void KeySet::clear() {
  std::vector<std::uint64_t>().swap(ascending_);
  std::vector<std::uint64_t>().swap(slots_);
  size_ = 0;
  holds_zero_ = false;
}

// The slot holding `key`, or the empty slot where it would go.
std::size_t KeySet::slot_of(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(mixed(key)) & mask;
  while (slots_[slot] != 0 && slots_[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

void KeySet::grow() {
  std::vector<std::uint64_t> old(slots_.empty() ? kFirstSlots : 2 * slots_.size(), 0);
  old.swap(slots_);
  for (std::uint64_t key : old)
    if (key != 0) slots_[slot_of(key)] = key;
}

void KeySet::insert(std::uint64_t key) {
  if (ascending_.empty() || key > ascending_.back()) {
    ascending_.push_back(key);
    return;
  }
  if (!ascending_contains(key)) table_insert(key);
}

bool KeySet::contains(std::uint64_t key) const {
  return ascending_contains(key) || table_contains(key);
}

bool KeySet::ascending_contains(std::uint64_t key) const {
  return !ascending_.empty() && key <= ascending_.back() &&
         std::binary_search(ascending_.begin(), ascending_.end(), key);
}

void KeySet::table_insert(std::uint64_t key) {
  if (key == 0) {
    holds_zero_ = true;
    return;
  }
  // At most half full: probes stay short.
  if (2 * (size_ + 1) > slots_.size()) grow();
  std::uint64_t& slot = slots_[slot_of(key)];
  if (slot == 0) ++size_;
  slot = key;
}

bool KeySet::table_contains(std::uint64_t key) const {
  if (key == 0) return holds_zero_;
  return !slots_.empty() && slots_[slot_of(key)] == key;
}

}  // namespace loomkin::input
