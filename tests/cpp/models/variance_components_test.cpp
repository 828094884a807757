/*
 * Compares vapfun with the nine components that worked_paths_3b.h computes independently from one
 * worked parameter set, then checks the messages with which it stops on bad input.
 */
#include "models/variance_components.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/worked_paths_3b.h"
#include "support/test_support.h"

namespace loomkin::models {
namespace {

using namespace testing;


TEST(Vapfun, ComponentsFollowTheirDefinitionsAndEachGenerationSumsToOne) {
  const auto x = worked_paths();
  const auto expected = components(x);
  double children = 0, adults = 0;
  for (int num = 1; num <= 9; ++num) {
    const double value = vapfun(num, x);
    EXPECT_NEAR(value, expected[num - 1], 1e-13) << "component " << num;
    // Components 1 to 4 and 5 to 8 are each a full decomposition of one variance; component 9 is
    // the equilibrium R and belongs to neither sum.
    if (num <= 4) children += value;
    if (num >= 5 && num <= 8) adults += value;
  }
  EXPECT_NEAR(children, 1.0, 1e-15);
  EXPECT_NEAR(adults, 1.0, 1e-15);
  const int32_t num = 9, k = 14;
  EXPECT_EQ(vapfun_(&num, x.data(), &k), vapfun(9, x));
}

TEST(Vapfun, StopsOnAComponentOrParameterCountOutsideItsRange) {
  const auto x = worked_paths();
  // The nearest values on either side of the valid range 1 to 9.
  for (int num : {0, 10}) {
    try {
      vapfun(num, x);
      ADD_FAILURE() << "no stop for " << num;
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), "VAPFUN: NUM INVALID");
    }
  }
  try {
    // Component 1 is valid, so the stop can come from the count alone.
    vapfun(1, std::span(x).first(13));
    ADD_FAILURE() << "no stop for 13 paths";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "VAPFUN: NALL INCONSISTENT");
  }
}

}  // namespace
}  // namespace loomkin::models
