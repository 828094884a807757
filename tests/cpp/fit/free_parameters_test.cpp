// The free parameters of the cards: chains of equalities followed to their
// end, a chain ending on a fixed parameter or running in a circle fixed.
#include "fit/free_parameters.h"

#include <gtest/gtest.h>

#include <vector>

namespace loomkin::fit {
namespace {

TEST(FreeParameters, AChainOfEqualitiesMovesWithTheParameterAtItsEnd) {
  // A free; B = A; C = B; D fixed; E = D; F and G equal to each other; H free.
  const std::vector<std::int32_t> itp{1, -1, -2, 0, -4, -7, -6, 1};
  const FreeParameters free(itp);
  ASSERT_EQ(free.size(), 2u);
  EXPECT_EQ(free.xall_index(0), 0u);
  EXPECT_EQ(free.xall_index(1), 7u);

  std::vector<double> x(8, 0.0);
  free.move(x, 0, 0.5);
  free.move(x, 1, -2.0);
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, -2.0}));

  std::vector<double> g(2);
  free.reduce(std::vector<double>{1, 2, 4, 8, 16, 32, 64, 128}, g);
  EXPECT_EQ(g, (std::vector<double>{7.0, 128.0}));
}

}  // namespace
}  // namespace loomkin::fit
