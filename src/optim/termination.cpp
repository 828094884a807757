/*
 * Looks up the fixed-width text for a termination code, with the code itself as the index into a
 * constant table whose entry widths are checked during compilation.
 */
#include "optim/termination.h"

#include <array>

namespace loomkin::optim {
namespace {

// Each text padded with blanks to 62 characters.
constexpr std::array<std::string_view, 11> kMessages{
    "MAXIMUM POSSIBLE ACCURACY REACHED                             ",
    "SEARCH DIRECTION NOT DOWNHILL ANYMORE                         ",
    "ACCUMULATION OF ROUNDING ERRORS PREVENTS FURTHER PROGRESS     ",
    "EXCESSIVE CANCELLATION IN OPTIMAL CONDITIONING                ",
    "SPECIFIED TOLERANCE ON NORMALIZED GRADIENT WAS MET            ",
    "EXCESSIVE CANCELLATION IN GRADIENT                            ",
    "MAXIMUM NUMBER OF ITERATIONS REACHED                          ",
    "EXCESSIVE CANCELLATION IN GRADIENT CALCULATION                ",
    "NO ITERATED PARAMETERS (OR ALL PARAMETERS SET TO BOUNDS)      ",
    "PARAMETER WAS SET TO A BOUND                                  ",
    "UNABLE TO MEET SPECIFIED TOLERANCE ON CONSTRAINT VIOLATION    ",
};

// A table entry left out of the initializer would be an empty view of size 0, so this test catches
// a missing text as well as one of the wrong width.
constexpr bool all_padded() {
  for (std::string_view m : kMessages)
    if (m.size() != static_cast<std::size_t>(kMessageLength)) return false;
  return true;
}
static_assert(all_padded());

}  // namespace

std::string_view termination_message(std::int32_t idg) {
  // The range test comes first because idg is used unchanged as the index; -1 or 11 gives an empty
  // view.
  if (idg < 0 || idg > 10) return {};
  return kMessages[static_cast<std::size_t>(idg)];
}

}  // namespace loomkin::optim
