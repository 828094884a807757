/*
 * Resolves chains of equated parameters to the one that leads them and copies that leader's value
 * to its followers.
 */
#include "optim/equalities.h"

#include <algorithm>

namespace loomkin::optim {

std::size_t leader(std::span<const std::int32_t> itp, std::size_t i) {
  const std::size_t n = itp.size();
  if (i >= n) return kNoLeader;
  // A chain without a circle has fewer than n links.
  for (std::size_t links = 0; links < n; ++links) {
    if (itp[i] >= 0) return i;
    // ITP = -3 gives index 2. Negating in 64 bits keeps the smallest 32-bit value from
    // overflowing.
    const auto partner = static_cast<std::size_t>(-static_cast<std::int64_t>(itp[i]) - 1);
    if (partner >= n) return kNoLeader;
    i = partner;
  }
  return kNoLeader;
}

void apply_equalities(std::span<double> xall, std::span<const std::int32_t> itp) {
  const std::span<const std::int32_t> ties = itp.first(std::min(xall.size(), itp.size()));
  for (std::size_t i = 0; i < ties.size(); ++i) {
    if (ties[i] >= 0) continue;
    const std::size_t to = leader(ties, i);
    // Leaders are never written here, so the order of the loop does not matter.
    if (to != kNoLeader) xall[i] = xall[to];
  }
}

}  // namespace loomkin::optim
