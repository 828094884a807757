// A worked set of the fourteen path parameters of model 3B and its variance
// components written out from their definitions, independent of the library.
#pragma once

#include <array>
#include <cmath>

namespace loomkin::models::testing {

// Positions of the path parameters, 0-based.
enum Path { H, C, Y, Z, M, U, P, FF, FM, B, I, V, J, W };

std::array<double, 14> worked_paths() {
  return {0.6, 0.4, 0.9, 1.1, 0.1, 0.2, 0.15, 0.3, 0.3, 0.7, 0.4, 1.0, 0.3, 1.0};
}

// R by iterating its equilibrium R = beta (S + P KG KC) from 0, independent of
// the library's closed-form root.
double equilibrium_r(const std::array<double, 14>& x) {
  const double ha = x[Z] * x[H], ca = x[Y] * x[C];
  const double s = x[U] * x[M] > 0 ? std::sqrt(x[U] * x[M]) : 0.0;
  const double beta = (x[FF] + x[FM]) / (2.0 - x[FF] - x[FM]);
  double r = 0.0;
  for (int k = 0; k < 200; ++k) r = beta * (s + x[P] * (ha + ca * r) * (ca + ha * r));
  return r;
}

// The nine components written out from their definitions.
std::array<double, 9> components(const std::array<double, 14>& x) {
  const double r = equilibrium_r(x), h = x[H], c = x[C], ha = x[Z] * h, ca = x[Y] * c;
  return {h * h,   c * c,   2 * h * c * r,   1 - h * h - c * c - 2 * h * c * r,
          ha * ha, ca * ca, 2 * ha * ca * r, 1 - ha * ha - ca * ca - 2 * ha * ca * r,
          r};
}

}  // namespace loomkin::models::testing
