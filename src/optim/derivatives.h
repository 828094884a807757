// Finite-difference gradient (fderiv) and Hessian (hessn) of FXC. X is
// perturbed in place and every element is restored exactly.
#pragma once

#include <cstdint>
#include <span>

#include "optim/evaluation.h"
#include "optim/matrix_view.h"

namespace loomkin::optim {

enum class Differences : std::int32_t { forward = 1, central = 2 };

// G = gradient of FXC at X; F is the known value at X. The interval of
// parameter i is H, or H * max(|X(i)|, 0.1) when IHX = 1. With the model's
// exact derivatives G is exact, from one evaluation at X, whatever IDIF.
void fderiv(const Evaluator& eval,
            double f,
            std::span<double> x,
            Differences idif,
            double h,
            std::int32_t ihx,
            std::span<double> g);

// A(1..N, 1..N) = forward-difference Hessian of FXC at X (both triangles);
// F is the known value at X; column N of A is scratch while it runs. The
// interval is H when IHX = 0, else max(X(i), 0.1) * min(0.001, 10 H).
void hessn(
    const Evaluator& eval, double f, std::span<double> x, double h, std::int32_t ihx, MatrixView a);

}  // namespace loomkin::optim
