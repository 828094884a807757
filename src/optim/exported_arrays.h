// The caller's arrays of an exported optimizer routine (almini_, almize_),
// passed as bare pointers, as the spans the C++ routines take.
#pragma once

#include <cstdint>

#include "optim/almini.h"

namespace loomkin::optim {

// XALL, ITP, SE of NALL; BND(MAXPAR, 2), read only `with_bounds`;
// COV(MAXITP, MAXITP), W(MAXITP, 16); CC, ICS of NC and WC(NC, 4). A negative
// size counts as 0.
AlminiArrays exported_arrays(std::int32_t nall,
                             double* xall,
                             std::int32_t* itp,
                             double* se,
                             const double* bnd,
                             std::int32_t maxpar,
                             bool with_bounds,
                             double* cov,
                             double* w,
                             std::int32_t maxitp,
                             double* cc,
                             std::int32_t* ics,
                             double* wc,
                             std::int32_t nc);

}  // namespace loomkin::optim
