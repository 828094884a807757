// Host access to the expression store: a copy for hosts that cannot read a C
// global.
#include <cstdint>
#include <cstring>

#include "loomkin/transform.h"

extern "C" void tx_copy_(std::int32_t* tokens,
                         double* constants,
                         std::int32_t* operators,
                         std::int32_t* ntokens,
                         std::int32_t* nconstants,
                         std::int32_t* noperators) {
  static_assert(sizeof(loomkin_tx_operator) == 3 * sizeof(std::int32_t));
  std::memcpy(tokens, tx_.tokens, sizeof tx_.tokens);
  std::memcpy(constants, tx_.constants, sizeof tx_.constants);
  std::memcpy(operators, tx_.operators, sizeof tx_.operators);
  *ntokens = tx_.ntokens;
  *nconstants = tx_.nconstants;
  *noperators = tx_.noperators;
}
