// Parameters following their partners, chains in any order.
#include "optim/equalities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace loomkin::optim {
namespace {

struct Case {
  const char* what;
  std::vector<std::int32_t> itp;
  std::vector<std::size_t> leaders;  // kNoLeader where none
  std::vector<double> after;         // of XALL = 1, 2, 3, ...
};

// An entry -k ties a parameter to parameter k, counted from 1, while leaders count from 0. In {-2,
// -3, 1, 0} parameter 1 follows 2, which follows 3, so all three have leader 2 and take its value
// 3. A circle or a tie past the end yields no leader, and those values stay as they were.
const Case kCases[] = {
    {"a chain in parameter order", {1, -1, -2, 0}, {0, 0, 0, 3}, {1, 1, 1, 4}},
    {"a chain against parameter order", {-2, -3, 1, 0}, {2, 2, 2, 3}, {3, 3, 3, 4}},
    {"a chain to a fixed parameter", {0, -1, -4, -2}, {0, 0, 0, 0}, {1, 1, 1, 1}},
    {"a tie beyond the parameters", {1, -9, -2}, {0, kNoLeader, kNoLeader}, {1, 2, 3}},
    {"a circle", {-2, -3, -1, 1}, {kNoLeader, kNoLeader, kNoLeader, 3}, {1, 2, 3, 4}},
};

TEST(Equalities, EveryParameterOfAChainTakesTheValueOfItsLeader) {
  for (const Case& c : kCases) {
    std::vector<double> xall;
    for (std::size_t i = 0; i < c.itp.size(); ++i) {
      xall.push_back(static_cast<double>(i + 1));
      EXPECT_EQ(leader(c.itp, i), c.leaders[i]) << c.what << ", parameter " << i + 1;
    }
    apply_equalities(xall, c.itp);
    EXPECT_EQ(xall, c.after) << c.what;
  }
}

TEST(Equalities, OverTheFirstParametersOnlyATieBeyondThemIsNotSeen) {
  const std::vector<std::int32_t> itp{1, -1, -2, -9};
  std::vector<double> head{5.0, 0.0, 3.0};
  // The span covers two of the three values although itp has four entries. Parameter 2 takes 5.0
  // from parameter 1, and the third keeps 3.0.
  apply_equalities(std::span(head).first(2), itp);
  EXPECT_EQ(head, (std::vector<double>{5.0, 5.0, 3.0}));
}

}  // namespace
}  // namespace loomkin::optim
