/*
 * Keeps line searches inside the limits and takes a parameter out of the search once it sits at
 * one. chkbnd looks at the distances first and either names a parameter that is too close or
 * shortens the step. setbnd takes such an index, moves the parameter to its bound and closes the
 * gap in the vectors, or undoes everything if the model has no finite value there.
 */
#include "optim/bounds.h"

#include <cmath>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"

namespace loomkin::optim {

std::int32_t chkbnd(
    VectorView x, VectorView xl, VectorView xu, VectorView p, double& t, double& tbnd, double h) {
  const int n = x.size();
  // Nearest limit: a later parameter wins a tie at a lower limit only.
  double nearest = x(1) - xl(1);
  std::int32_t at = 1;
  for (int i = 1; i <= n; ++i) {
    if (x(i) - xl(i) <= nearest) {
      nearest = x(i) - xl(i);
      at = i;
    }
    if (xu(i) - x(i) < nearest) {
      nearest = xu(i) - x(i);
      at = i;
    }
  }
  if (nearest <= 0.01 * h) return at;

  tbnd = 100000.0;
  for (int i = 1; i <= n; ++i) {
    for (double limit : {xl(i), xu(i)}) {
      // The ratio is positive only for a limit lying in the direction of P. A zero component of P
      // gives an infinite ratio, which never becomes the minimum.
      const double ratio = (limit - x(i)) / p(i);
      if (ratio > 0.0 && ratio < tbnd) tbnd = ratio;
    }
  }
  // With TBND = 1, H = 0.001 and T = 0.8, T becomes 0.499, and the doubled step of 0.998 stays
  // short of the limit.
  if (tbnd <= (2.0 + h) * t) t = tbnd * (0.5 - h);
  return 0;
}

std::int32_t setbnd(const Evaluator& eval,
                    std::int32_t iclose,
                    int& n,
                    IteratedVectors& v,
                    std::span<std::int32_t> itp,
                    double h,
                    double& f) {
  std::int32_t seen = 0;
  std::size_t fixed = itp.size();
  // Translates the position in X into an index in XALL by counting indicators equal to 1.
  for (std::size_t i = 0; i < itp.size(); ++i) {
    if (itp[i] == 1 && ++seen == iclose) {
      fixed = i;
      break;
    }
  }
  if (iclose < 1 || fixed == itp.size()) {
    host::message("ALMINI (SETBND): INTERNAL ERROR - VALUE OF \"ICLOSE\" INVALID");
    host::stop();
  }
  double& value = eval.xall[fixed];
  // Taken before anything moves; the shift below overwrites these entries when the parameter is
  // not the last one.
  const double before[] = {value, v.x(iclose), v.xl(iclose), v.xu(iclose), v.g(iclose)};
  // The limits lie 2H inside the bounds.
  if (v.xu(iclose) - value > value - v.xl(iclose))
    value = v.xl(iclose) - 2.0 * h;
  else
    value = v.xu(iclose) + 2.0 * h;

  for (int k = iclose; k < n; ++k) {
    v.x(k) = v.x(k + 1);
    v.xl(k) = v.xl(k + 1);
    v.xu(k) = v.xu(k + 1);
    v.g(k) = v.g(k + 1);
  }
  itp[fixed] = 0;
  --n;
  v.x = VectorView(v.x.data(), n);
  v.xl = VectorView(v.xl.data(), n);
  v.xu = VectorView(v.xu.data(), n);
  v.g = VectorView(v.g.data(), n);

  eval.label("STEP) LINE SEARCH (FINAL):");
  f = eval.evaluate(v.x.span());
  if (!std::isfinite(f)) {
    ++n;
    v.x = VectorView(v.x.data(), n);
    v.xl = VectorView(v.xl.data(), n);
    v.xu = VectorView(v.xu.data(), n);
    v.g = VectorView(v.g.data(), n);
    // Runs from the top down so that each entry is copied before it is overwritten, reopening the
    // gap at ICLOSE.
    for (int k = n; k > iclose; --k) {
      v.x(k) = v.x(k - 1);
      v.xl(k) = v.xl(k - 1);
      v.xu(k) = v.xu(k - 1);
      v.g(k) = v.g(k - 1);
    }
    value = before[0];
    v.x(iclose) = before[1];
    v.xl(iclose) = before[2];
    v.xu(iclose) = before[3];
    v.g(iclose) = before[4];
    itp[fixed] = 1;
    f = eval.evaluate(v.x.span());
    if (eval.iverb >= 1)
      io::write(eval.iout, "(1X,10('*'),' NO VALUE AT THE BOUND: VARIABLE LEFT FREE ',10('*'),/)");
    return 0;
  }
  if (eval.iverb >= 1)
    io::write(eval.iout, "(1X,10('*'),' A VARIABLE WAS SET TO A BOUND ',10('*'),/)");
  return static_cast<std::int32_t>(fixed) + 1;
}

}  // namespace loomkin::optim
