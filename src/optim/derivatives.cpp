#include "optim/derivatives.h"

#include <algorithm>
#include <cmath>

#include "host/work_tally.h"
#include "io/record_io.h"

namespace loomkin::optim {
namespace {

double gradient_interval(double x, double h, std::int32_t ihx) {
  return ihx == 1 ? h * std::max(std::abs(x), 0.1) : h;
}

// The parameter's value itself, not its magnitude: a negative parameter gets
// the floor.
double hessian_interval(double x, double h, double hh, std::int32_t ihx) {
  return ihx == 0 ? h : std::max(x, 0.1) * hh;
}

}  // namespace

void fderiv(const Evaluator& eval,
            double f,
            std::span<double> x,
            Differences idif,
            double h,
            std::int32_t ihx,
            std::span<double> g) {
  if (eval.derivatives != nullptr) {
    eval.label("FDERIV) EXACT GRADIENT");
    if (eval.gradient(x, g)) return;
  }
  // The moves as the full evaluations would make them, g holding them until
  // the quotients replace them; a parameter left without a step gets 0.
  const auto prepare = [&](double sign, std::size_t set) {
    for (std::size_t k = 0; k < x.size(); ++k)
      g[k] = (x[k] + sign * gradient_interval(x[k], h, ihx)) - x[k];
    return eval.prepare_steps(x, g, set);
  };
  const bool plus = prepare(1.0, 0);
  const bool minus = idif == Differences::central && plus && prepare(-1.0, 1);
  // g now holds the minus side's moves when `minus`, the plus side's else;
  // a 0 in it marks a parameter that takes full evaluations.
  const auto value = [&](std::size_t k, double moved, bool stepped, std::size_t set) {
    if (stepped && g[k] != 0.0) return eval.stepped(k, set);
    x[k] = moved;
    return eval.evaluate(x);
  };
  for (std::size_t k = 0; k < x.size(); ++k) {
    const std::int32_t i = static_cast<std::int32_t>(k) + 1;
    const double xi = x[k];
    const double hi = gradient_interval(xi, h, ihx);
    if (idif == Differences::forward) {
      eval.label("FDERIV) FORWARD DIFFERENCE: I=", i);
      const double f1 = value(k, xi + hi, plus, 0);
      x[k] = xi;
      g[k] = (f1 - f) / hi;
    } else {
      eval.label("FDERIV) CENTRAL DIFFERENCE 1: I=", i);
      const double f1 = value(k, xi + hi, minus, 0);
      eval.label("FDERIV) CENTRAL DIFFERENCE 2: I=", i);
      const double f2 = value(k, xi - hi, minus, 1);
      x[k] = xi;
      g[k] = (f1 - f2) / (2.0 * hi);
    }
  }
}

void hessn(const Evaluator& eval,
           double f,
           std::span<double> x,
           double h,
           std::int32_t ihx,
           MatrixView a) {
  const host::CountedHessian counted;
  const int n = static_cast<int>(x.size());
  const double hh = ihx != 0 ? std::min(0.001, 10.0 * h) : 0.0;
  for (int i = 1; i <= n; ++i) {
    const double xi = x[i - 1];
    const double hi = hessian_interval(xi, h, hh, ihx);
    x[i - 1] = xi + hi;
    eval.label("HESSN) SECOND DERIVATIVES: I=", i);
    const double fi = eval.evaluate(x);
    a(i, n) = fi;  // f(X + h_i e_i), read by the later rows before column N is written
    for (int j = 1; j <= i; ++j) {
      // The diagonal takes its second step from the saved value too, so its
      // points are x, x + h, x + 2h and the divisor is h^2.
      const double xj = j == i ? xi + hi : x[j - 1];
      const double hj = j == i ? hi : hessian_interval(xj, h, hh, ihx);
      x[j - 1] = xj + hj;
      eval.label("HESSN) SECOND DERIVATIVES: J=", j);
      const double fij = eval.evaluate(x);
      const double value = ((fij - a(j, n)) + (f - fi)) / (hi * hj);
      a(i, j) = value;
      a(j, i) = value;
      x[j - 1] = xj;
    }
    x[i - 1] = xi;
  }
  if (eval.iverb >= 3) {
    io::write(eval.iout, "(/,' HESSIAN OF F(X)')");
    for (int i = 1; i <= n; ++i)
      io::write(eval.iout, "(1X,1P,7G11.3)",
                std::span<const double>(&a(1, i), static_cast<std::size_t>(i)));
  }
}

}  // namespace loomkin::optim
