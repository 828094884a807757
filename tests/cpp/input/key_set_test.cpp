#include "input/key_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

namespace loomkin::input {
namespace {

// Against std::set over keys that ascend (a sorted file's), collide in the
// table's low bits, repeat, include 0 (the empty-slot mark) and grow the table
// many times.
TEST(KeySet, HoldsExactlyTheKeysInsertedThroughGrowthAndClear) {
  std::mt19937_64 draw(1989);
  KeySet keys;
  std::set<std::uint64_t> truth;
  auto some_key = [&](int k) -> std::uint64_t {
    switch (k % 5) {
      case 4: return 1000 + static_cast<std::uint64_t>(k);  // ascending
      case 0: return draw() % 5000;               // small integers, 0 among them
      case 1: return draw() << 40;                // only high bits set
      case 2: return 0x8000000000000000ULL;       // the bits of -0
      default: return draw();
    }
  };
  for (int round = 0; round < 2; ++round) {
    // The second round starts with keys in ascending order, 0 first.
    if (round == 1)
      for (std::uint64_t key = 0; key < 3000; key += 3) keys.insert(key), truth.insert(key);
    for (int k = 0; k < 20000; ++k) {
      const std::uint64_t key = some_key(k);
      ASSERT_EQ(keys.contains(key), truth.count(key) > 0) << key;
      if (k % 3 != 2) keys.insert(key), truth.insert(key);
    }
    for (std::uint64_t key : truth) ASSERT_TRUE(keys.contains(key)) << key;
    keys.clear();
    truth.clear();
    EXPECT_FALSE(keys.contains(0));
    EXPECT_FALSE(keys.contains(1));
  }
}

}  // namespace
}  // namespace loomkin::input
