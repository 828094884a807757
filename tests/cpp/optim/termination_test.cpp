// The eleven termination messages of the optimizer.
#include "optim/termination.h"

#include <gtest/gtest.h>

#include <string>

namespace loomkin::optim {
namespace {

TEST(TerminationMessage, ElevenPaddedTextsIndexedByIdg) {
  // The text has 33 characters, so 29 blanks fill it to the common width of 62.
  EXPECT_EQ(termination_message(0),
            std::string("MAXIMUM POSSIBLE ACCURACY REACHED") + std::string(29, ' '));
  EXPECT_EQ(termination_message(8).substr(0, 56),
            "NO ITERATED PARAMETERS (OR ALL PARAMETERS SET TO BOUNDS)");
  EXPECT_EQ(termination_message(10).substr(0, 58),
            "UNABLE TO MEET SPECIFIED TOLERANCE ON CONSTRAINT VIOLATION");
  // The prefix comparisons above say nothing about the padding of texts 8 and 10; this loop checks
  // the width.
  for (int idg = 0; idg <= 10; ++idg) EXPECT_EQ(termination_message(idg).size(), 62u) << idg;
  // One step beyond either end of 0 to 10 gives an empty text, not 62 blanks.
  EXPECT_TRUE(termination_message(11).empty());
  EXPECT_TRUE(termination_message(-1).empty());
}

}  // namespace
}  // namespace loomkin::optim
