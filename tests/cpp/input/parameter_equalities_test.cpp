#include "input/parameter_equalities.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace loomkin::input {
namespace {

// Random sequences of IT-card steps, checked against a plain partition of
// the parameters into classes of equal ones: naming a parameter never splits
// its class, an equality merges two classes.
TEST(ParameterEqualities, KeepEveryMemberPointingAtItsClassRoot) {
  constexpr int n = 12;
  std::mt19937 random(20260101);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<std::int32_t> itp(n, 0);
    std::vector<double> xall(n);
    std::iota(xall.begin(), xall.end(), 1.0);
    std::vector<int> group(n + 1);  // reference: a class label per parameter
    std::iota(group.begin(), group.end(), 0);
    std::vector<bool> named(n + 1, false);
    std::uniform_int_distribution<int> parameter(1, n);
    for (int step = 0; step < 10; ++step) {
      const int a = parameter(random);
      if (random() % 2 == 0) {
        estimate_parameter(itp, xall, a);
        named[a] = true;
      } else {
        const int b = parameter(random);
        estimate_parameter(itp, xall, a);  // the first name of a chain
        make_equal(itp, xall, a, b);
        named[a] = named[b] = true;
        const int from = group[b], to = group[a];
        for (int& g : group) g = g == from ? to : g;
      }
    }
    for (int i = 1; i <= n; ++i) {
      const int root = itp[i - 1] < 0 ? -itp[i - 1] : i;
      ASSERT_GE(itp[root - 1], 0) << "a tie to a tied parameter";
      EXPECT_EQ(group[root], group[i]);
      EXPECT_EQ(xall[i - 1], xall[root - 1]);
      EXPECT_EQ(itp[i - 1] != 0, named[i]);
      for (int j = 1; j <= n; ++j) {
        const int other = itp[j - 1] < 0 ? -itp[j - 1] : j;
        EXPECT_EQ(group[i] == group[j], root == other) << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace loomkin::input
