/*
 * Combines two correlations into one, weighted by n, on Fisher's z scale, and measures how far
 * both lie from the pooled value by a chi-square on each scale. When that scale cannot be used, it
 * falls back to a pooled r of 0.
 */
#include "pooling/estimate_pair.h"

#include <cmath>

#include "host/boundary.h"
#include "loomkin/pooling.h"

namespace loomkin::pooling {
namespace {

// The ends are excluded because fisher_z would divide by zero or take the logarithm of 0 there;
// NaN fails too.
bool inside_unit_interval(double r) { return r > -1.0 && r < 1.0; }

double fisher_z(double r) { return 0.5 * std::log((1.0 + r) / (1.0 - r)); }

double r_scale_chi2(Estimate a, Estimate b, double r) {
  double scale = (1.0 - r * r) * (1.0 - r * r);
  return a.n * (a.r - r) * (a.r - r) / scale + b.n * (b.r - r) * (b.r - r) / scale;
}

}  // namespace

PooledPair pool(Estimate a, Estimate b) {
  PooledPair out;
  out.pooled.n = a.n + b.n;
  // A positive total n is needed for the division below.
  if (out.pooled.n > 0 && inside_unit_interval(a.r) && inside_unit_interval(b.r)) {
    double za = fisher_z(a.r);
    double zb = fisher_z(b.r);
    double z = (a.n * za + b.n * zb) / out.pooled.n;
    double r = std::tanh(z);
    // Two correlations within rounding of 1 can give a pooled r that rounds
    // to 1, where the r-scale chi-square has no finite value.
    if (inside_unit_interval(r)) {
      out.pooled.r = r;
      out.r_chi2 = r_scale_chi2(a, b, r);
      out.z_chi2 = a.n * (za - z) * (za - z) + b.n * (zb - z) * (zb - z);
      return out;
    }
  }
  out.pooled.r = 0;
  // At r = 0 the scale factor is 1, so n = 10, r = 1 and n = 20, r = 0.5 give 10 + 5 = 15.
  out.r_chi2 = r_scale_chi2(a, b, 0.0);
  out.z_chi2 = 0;
  out.on_z_scale = false;
  return out;
}

}  // namespace loomkin::pooling

extern "C" void pool_(const double* ra,
                      const double* na,
                      const double* rb,
                      const double* nb,
                      double* r,
                      double* n,
                      double* zchi2,
                      double* rchi2) {
  using namespace loomkin;
  host::exported([&] {
    pooling::PooledPair p = pooling::pool({*ra, *na}, {*rb, *nb});
    *r = p.pooled.r;
    *n = p.pooled.n;
    *zchi2 = p.z_chi2;
    *rchi2 = p.r_chi2;
  });
}
