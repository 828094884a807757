// Derivatives of a model at the end point of a fit along its free
// parameters: the exact gradient and constraint Jacobian, and their central
// differences for the second derivatives.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "fit/free_parameters.h"

namespace loomkin::fit {

// A model with its exact first derivatives at XALL (NALL values): FX, GX =
// dFX/dXALL, the NC constraint values CC and CJAC (NC x NALL, column-major),
// CJAC(i, j) = dCC(i)/dXALL(j).
using GradientModel = std::function<void(double& fx,
                                         std::span<const double> xall,
                                         std::span<double> gx,
                                         std::span<double> cc,
                                         std::span<double> cjac)>;

// First derivatives along the n free parameters.
struct FirstDerivatives {
  double fx = 0.0;
  std::vector<double> g;   // n
  std::vector<double> cc;  // nc
  std::vector<double> a;   // nc rows of n: a[i * n + k] = dCC(i)/d free parameter k
};

FirstDerivatives first_derivatives(const GradientModel& model,
                                   const FreeParameters& free,
                                   std::span<const double> xall,
                                   std::size_t nc);

// Second derivatives along the free parameters: of FX (n x n) and of each
// constraint (nc blocks of n x n), all symmetric, column-major.
struct SecondDerivatives {
  std::vector<double> f;
  std::vector<double> c;
  // |f(i, j) - f(j, i)| of the two differences before their mean (n x n): a
  // measure of the differences' noise.
  std::vector<double> asymmetry;
};

// Central differences of the exact derivatives, the step of free parameter
// k being kHessianStep * max(|x_k|, 0.1); a step that would leave
// [lower_k, upper_k] is replaced by a one-sided difference of the same
// order on the other side. `at` holds the derivatives at `xall`. Costs 2n
// evaluations of the model.
inline constexpr double kHessianStep = 1e-5;
SecondDerivatives second_derivatives(const GradientModel& model,
                                     const FreeParameters& free,
                                     std::span<const double> xall,
                                     const FirstDerivatives& at,
                                     std::span<const double> lower,
                                     std::span<const double> upper);

}  // namespace loomkin::fit
