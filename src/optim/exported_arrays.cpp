/*
 * Wraps the bare pointers of an exported call in spans whose lengths come from the size arguments.
 * Nothing is copied, so the caller's arrays must outlive the result.
 */
#include "optim/exported_arrays.h"

#include <algorithm>

namespace loomkin::optim {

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
                             std::int32_t nc) {
  // Clamped while still signed: -1 converted directly would become the largest std::size_t.
  const auto count = [](std::int32_t n) { return static_cast<std::size_t>(std::max(n, 0)); };
  const std::size_t n = count(nall), ld = count(maxitp), ncon = count(nc);
  AlminiArrays a;
  a.xall = {xall, n};
  a.itp = {itp, n};
  a.se = {se, n};
  // Two columns of MAXPAR entries; without bounds the span is empty, whatever MAXPAR is.
  a.bnd = {bnd, with_bounds ? 2 * count(maxpar) : 0};
  a.maxpar = maxpar;
  a.cov = {cov, ld * ld};
  a.w = {w, ld * kWorkColumns};
  a.maxitp = maxitp;
  a.cc = {cc, ncon};
  a.ics = {ics, ncon};
  a.wc = {wc, 4 * ncon};
  return a;
}

}  // namespace loomkin::optim
