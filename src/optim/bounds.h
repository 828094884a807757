// Bounds in the inner minimizer: the check and step limit before a line
// search (chkbnd) and the fixing of a parameter at its bound (setbnd).
#pragma once

#include <cstdint>
#include <span>

#include "optim/evaluation.h"
#include "optim/matrix_view.h"

namespace loomkin::optim {

// chkbnd: returns the index in X (1-based) of a parameter within 0.01 H of
// its limit XL or XU, or 0. When it returns 0, TBND is the step along P to
// the first limit (at most 100000), and T is cut to TBND (0.5 - H) when the
// doubled step would reach it.
std::int32_t chkbnd(
    VectorView x, VectorView xl, VectorView xu, VectorView p, double& t, double& tbnd, double h);

// The vectors that follow the order of the iterated parameters.
struct IteratedVectors {
  VectorView x, xl, xu, g;
};

// setbnd: fixes the ICLOSE-th iterated parameter at its bound (its indicator
// becomes 0), removes it from X, XL, XU and G, decrements N and evaluates at
// the shortened X into F. Returns the parameter's index in XALL (1-based).
// Where the model has no value at the bound (F not finite) the parameter is
// not fixed: everything is restored, F evaluated again at the point before,
// and the return value is 0.
std::int32_t setbnd(const Evaluator& eval,
                    std::int32_t iclose,
                    int& n,
                    IteratedVectors& v,
                    std::span<std::int32_t> itp,
                    double h,
                    double& f);

}  // namespace loomkin::optim
