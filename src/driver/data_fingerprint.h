// What a run record says of the families it was fitted to, so that two
// records can be told to be of the same data: the counts and a hash of every
// count and value as read; and the independence model of those families
// (every correlation 0), the baseline of the comparative fit indices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "input/family_store.h"

namespace loomkin::driver {

struct DataFingerprint {
  std::int64_t families = 0;
  std::int64_t values = 0;
  // "fnv1a64:" and 16 hex digits: FNV-1a over each family's six counts
  // (32-bit, little-endian) and its values (the bits of the single-precision
  // numbers stored), family after family.
  std::string hash;
  bool operator==(const DataFingerprint&) const = default;
};

DataFingerprint data_fingerprint(const input::JobFamilies& families);

// The maximum-likelihood fit of the six means and variances with every
// correlation 0, in closed form: the mean and the variance (divisor N_v) of
// each variable's values, -2 ln L = sum over v of N_v (ln variance_v + 1)
// without the constant. None when a variable with values has a variance of 0.
struct IndependenceFit {
  double minus_2_ln_l = 0.0;
  int free_parameters = 0;  // a mean and a variance per variable with values
};

std::optional<IndependenceFit> independence_fit(const input::JobFamilies& families);

}  // namespace loomkin::driver
