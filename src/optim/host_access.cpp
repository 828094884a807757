// Host access to the test-problem number: a copy for hosts that cannot read a
// C global.
#include <cstdint>

#include "loomkin/optim.h"

extern "C" void tst_copy_(std::int32_t* itst) { *itst = tst_.itst; }
