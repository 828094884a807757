/*
 * Reduces a job's families to a hash that can be compared, and fits the model in which the six
 * variables are uncorrelated. Both routines walk the same layout: six counts per family, and the
 * values of all families end to end, by variable within each family. Where a family's values start
 * follows from the counts before it, so a running index has to pass through the families in order.
 */
#include "driver/data_fingerprint.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

namespace loomkin::driver {
namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// The shifts take the low byte first whatever the machine's byte order: a count of 6 enters as 6,
// 0, 0, 0.
void hash_word(std::uint64_t& h, std::uint32_t word) {
  for (int byte = 0; byte < 4; ++byte) {
    h ^= (word >> (8 * byte)) & 0xFFu;
    h *= kFnvPrime;
  }
}

// Calls visit(v, x) for every value x of variable v, family after family.
template <class Visit>
void for_each_value(const input::JobFamilies& f, Visit&& visit) {
  std::size_t next = 0;
  for (std::int32_t family = 0; family < f.families; ++family)
    for (int v = 0; v < input::kFamilyVariables; ++v) {
      const std::int32_t n =
          f.counts[static_cast<std::size_t>(family) * input::kFamilyVariables + v];
      for (std::int32_t k = 0; k < n && next < f.values.size(); ++k) visit(v, f.values[next++]);
    }
}

}  // namespace

DataFingerprint data_fingerprint(const input::JobFamilies& f) {
  DataFingerprint d;
  d.families = f.families;
  std::uint64_t h = kFnvOffset;
  std::size_t next = 0;
  for (std::int32_t family = 0; family < f.families; ++family) {
    std::int32_t n = 0;
    for (int v = 0; v < input::kFamilyVariables; ++v) {
      const std::int32_t c =
          f.counts[static_cast<std::size_t>(family) * input::kFamilyVariables + v];
      // With the counts hashed too, the same three numbers split 2 and 1 between variables differ
      // from a split of 1 and 2.
      hash_word(h, static_cast<std::uint32_t>(c));
      n += c;
    }
    for (std::int32_t k = 0; k < n && next < f.values.size(); ++k)
      hash_word(h, std::bit_cast<std::uint32_t>(f.values[next++]));
  }
  d.values = static_cast<std::int64_t>(next);
  char text[32];
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(h));
  d.hash = text;
  return d;
}

std::optional<IndependenceFit> independence_fit(const input::JobFamilies& f) {
  std::array<double, input::kFamilyVariables> n{}, sum{}, squares{};
  for_each_value(f, [&](int v, float x) {
    n[v] += 1.0;
    sum[v] += x;
  });
  std::array<double, input::kFamilyVariables> mean{};
  for (int v = 0; v < input::kFamilyVariables; ++v) mean[v] = n[v] > 0 ? sum[v] / n[v] : 0.0;
  for_each_value(f, [&](int v, float x) {
    const double d = static_cast<double>(x) - mean[v];
    squares[v] += d * d;
  });
  IndependenceFit fit;
  for (int v = 0; v < input::kFamilyVariables; ++v) {
    if (n[v] == 0) continue;
    const double variance = squares[v] / n[v];
    // Written as a negation so that a NaN variance gives no fit either.
    if (!(variance > 0.0)) return std::nullopt;
    // Values 1, 2, 3 have variance 2/3 and add 3 (ln(2/3) + 1), about 1.78.
    fit.minus_2_ln_l += n[v] * (std::log(variance) + 1.0);
    fit.free_parameters += 2;
  }
  return fit;
}

}  // namespace loomkin::driver
