// A set of 64-bit keys, for the IDs of a million stored families, looked up
// and added once a family each, where a tree of nodes would take a cache miss
// a level and an allocation a key. Keys that come in ascending order (a file
// sorted by ID) are appended to a sorted array, so that the usual new key,
// above them all, is told apart without touching memory; any other key goes
// into an open-addressed table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loomkin::input {

class KeySet {
 public:
  void clear();
  void insert(std::uint64_t key);
  bool contains(std::uint64_t key) const;

 private:
  bool ascending_contains(std::uint64_t key) const;
  // In the table key 0 marks an empty slot; the key 0 itself is held apart.
  bool table_contains(std::uint64_t key) const;
  void table_insert(std::uint64_t key);
  std::size_t slot_of(std::uint64_t key) const;
  void grow();
  std::vector<std::uint64_t> ascending_;
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
  bool holds_zero_ = false;
};

}  // namespace loomkin::input
