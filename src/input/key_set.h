// A set of 64-bit keys in one open-addressed table: the IDs of a million
// stored families are looked up and added once a family each, where a tree
// of nodes would take a cache miss a level and an allocation a key.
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
  // Key 0 marks an empty slot; the key 0 itself is held apart.
  std::size_t slot_of(std::uint64_t key) const;
  void grow();
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
  bool holds_zero_ = false;
};

}  // namespace loomkin::input
