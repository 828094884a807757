// Parameters that follow a partner: ITP(i) = -j makes parameter i equal to
// parameter j (1-based). A partner may follow a partner of its own; the
// chain is followed to its end, so every parameter of a chain takes the
// value of the one that leads it, whatever their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace loomkin::optim {

inline constexpr std::size_t kNoLeader = std::numeric_limits<std::size_t>::max();

// The parameter (0-based) that parameter i follows: i itself when ITP(i) >= 0,
// otherwise the end of its chain of equalities, a parameter not equated;
// kNoLeader for a chain that leaves 1..itp.size() or runs in a circle.
std::size_t leader(std::span<const std::int32_t> itp, std::size_t i);

// Every equated parameter of XALL takes the value of its leader (over the
// first min(xall.size(), itp.size()) parameters); one without a leader is
// left alone.
void apply_equalities(std::span<double> xall, std::span<const std::int32_t> itp);

}  // namespace loomkin::optim
