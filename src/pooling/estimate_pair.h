// Combining two estimates of one correlation by Fisher's z transformation,
// weighted by their sample sizes, with the heterogeneity chi-squares of the
// pair on the correlation and the z scale.
#pragma once

namespace loomkin::pooling {

struct Estimate {
  double r = 0;  // correlation
  double n = 0;  // sample size, used as the weight itself
};

struct PooledPair {
  Estimate pooled;
  double r_chi2 = 0;       // sum of n (r_k - r)^2 / (1 - r^2)^2
  double z_chi2 = 0;       // sum of n (z_k - z)^2; 0 when !on_z_scale
  bool on_z_scale = true;  // false: left out of every z-scale sum
};

// A pair cannot be put on the z scale when na + nb is not above 0 or a
// correlation lies at or beyond -1 or 1 (or is not a number); its pooled r is
// then 0 and its r-scale chi-square na ra^2 + nb rb^2.
PooledPair pool(Estimate a, Estimate b);

}  // namespace loomkin::pooling
