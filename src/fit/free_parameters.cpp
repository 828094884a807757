/*
 * Maps each parameter to the free coordinate that drives it, then uses that map to shift
 * parameters and to sum their derivatives.
 */
#include "fit/free_parameters.h"

#include <algorithm>

#include "optim/equalities.h"

namespace loomkin::fit {

FreeParameters::FreeParameters(std::span<const std::int32_t> itp) : owner_(itp.size(), -1) {
  const std::size_t n = itp.size();
  for (std::size_t i = 0; i < n; ++i)
    if (itp[i] == 1) {
      owner_[i] = static_cast<std::ptrdiff_t>(free_.size());
      free_.push_back(i);
    }
  // Needs the finished first pass, since a parameter may be equated to a later one: itp = {-2, 1}
  // gives owner_ = {-1, 0} above and {0, 0} here.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = optim::leader(itp, i);
    if (at != optim::kNoLeader && itp[at] == 1) owner_[i] = owner_[at];
  }
}

void FreeParameters::move(std::span<double> xall, std::size_t k, double step) const {
  for (std::size_t i = 0; i < xall.size(); ++i)
    if (owner_[i] == static_cast<std::ptrdiff_t>(k)) xall[i] += step;
}

void FreeParameters::reduce(std::span<const double> per_parameter,
                            std::span<double> per_free) const {
  std::fill(per_free.begin(), per_free.end(), 0.0);
  // By the chain rule, equated parameters add into one entry; fixed ones, with owner -1,
  // contribute nothing.
  for (std::size_t i = 0; i < per_parameter.size(); ++i)
    if (owner_[i] >= 0) per_free[static_cast<std::size_t>(owner_[i])] += per_parameter[i];
}

}  // namespace loomkin::fit
