/*
 * Pins the random number generator to known values: each draw multiplies the state by 16807 modulo
 * 2^31 - 1 and returns the state divided by that modulus. rndmiz sets one state that ranu,
 * random_state and the exported routines share, so each test seeds before it draws. UniformStream
 * runs the same sequence from a copied state.
 */
#include "transform/random_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/stop.h"
#include "loomkin/transform.h"

namespace loomkin::transform {
namespace {

// A double holds this modulus and each state below it exactly, so rounding the product in state_of
// recovers the integer state.
constexpr double kModulus = 2147483647.0;

// The state behind a returned number: numbers are state / (2^31 - 1).
std::int64_t state_of(double u) { return std::llround(u * kModulus); }

TEST(RandomNumbers, MinimalStandardCheckValue) {
  double seed = 1.0;
  rndmiz(seed);
  EXPECT_EQ(seed, 1.0);
  double u = 0.0;
  for (int i = 0; i < 10000; ++i) u = ranu();
  // 1043618065 is the published state after 10000 steps from seed 1.
  EXPECT_EQ(random_state(), 1043618065);
  EXPECT_EQ(state_of(u), 1043618065);
}

TEST(RandomNumbers, FromSeedOneTheFirstNumberIsTheMultiplier) {
  double seed = 1.0;
  rndmiz(seed);
  EXPECT_EQ(ranu(), 16807.0 / kModulus);
}

TEST(RandomNumbers, InitialSeedRestoresTheSequenceOfTheLoadedLibrary) {
  // The state as loaded is 12346, the integer nearest 12345.679.
  double seed = 12345.679;
  rndmiz(seed);
  EXPECT_EQ(random_state(), kInitialRandomState);
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) first.push_back(ranu());
  // 12346 * 16807 = 207499222 is below the modulus, so the remainder changes nothing and the
  // product fits an int.
  EXPECT_EQ(state_of(first[0]), 12346 * 16807 % 2147483647);
  rndmiz(seed);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ranu(), first[i]) << i;
}

TEST(RandomNumbers, AStreamFollowsTheStateItStartsFromWithoutMovingIt) {
  double seed = 1.0;
  rndmiz(seed);
  UniformStream stream(random_state());
  EXPECT_EQ(stream.next(), 16807.0 / kModulus);
  // One draw before the loop and one after it make 10000 in all, the check value's position.
  for (int i = 0; i < 9998; ++i) stream.next();
  EXPECT_EQ(state_of(stream.next()), 1043618065);
  EXPECT_EQ(random_state(), 1);
  EXPECT_EQ(ranu(), 16807.0 / kModulus);
}

TEST(RandomNumbers, NumbersStayInsideTheUnitIntervalWithoutShortCycles) {
  double seed = 12345.679;
  rndmiz(seed);
  std::vector<std::int64_t> states;
  for (int i = 0; i < 3000; ++i) {
    const double u = ranu();
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    states.push_back(random_state());
  }
  // Held in single precision the states would repeat from draw 2134 with
  // period 108.
  EXPECT_NE(states[2241], states[2133]);
}

TEST(RandomNumbers, SeedsAreReducedIntoTheStateRange) {
  // Halves round away from zero. The results fit a reduction modulo 2147483646 in which 0 becomes
  // 2147483646: 2147483647 gives 1, -1 gives 2147483645, and 0.3 rounds to 0 and gives 2147483646.
  // State 0 must not occur, since multiplying it would yield 0 for ever.
  struct Case {
    double seed;
    std::int64_t state;
  } cases[] = {{2.4, 2},          {2.5, 3},           {2147483646.0, 2147483646},
               {2147483647.0, 1}, {-1.0, 2147483645}, {0.3, 2147483646}};
  for (const Case& c : cases) {
    double seed = c.seed;
    rndmiz(seed);
    EXPECT_EQ(random_state(), c.state) << c.seed;
  }
  double not_a_number = std::nan("");
  try {
    rndmiz(not_a_number);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "RNDMIZ: SEED IS NOT A FINITE NUMBER");
  }
}

TEST(RandomNumbers, ZeroSeedReturnsACpuTimeSeedAndLeavesTheSequenceAlone) {
  double start = 777.0;
  rndmiz(start);
  const double expected = ranu();
  // Seeding with 777 again undoes the draw above, so the next number should equal the expected one
  // unless the zero seed moved the state.
  rndmiz(start);
  double seed = 0.0;
  rndmiz(seed);
  EXPECT_GT(seed, 0.0);
  EXPECT_EQ(seed, std::floor(seed));
  EXPECT_EQ(random_state(), 777);
  EXPECT_EQ(ranu(), expected);
  // The returned seed starts a sequence of its own.
  rndmiz(seed);
  EXPECT_GE(random_state(), 1);
}

TEST(RandomNumbers, ExportedRoutinesShareTheState) {
  double seed = 1.0;
  rndmiz_(&seed);
  EXPECT_EQ(ranu_(), 16807.0 / kModulus);
  // 16807 squared is 282475249, still below the modulus.
  EXPECT_EQ(state_of(ranu_()), 16807LL * 16807 % 2147483647);
}

}  // namespace
}  // namespace loomkin::transform
