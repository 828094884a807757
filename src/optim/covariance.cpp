#include "optim/covariance.h"

#include <cmath>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "linalg/cholesky.h"
#include "optim/derivatives.h"

namespace loomkin::optim {

std::int32_t covar(const Evaluator& eval,
                   double fx,
                   std::span<double> x,
                   double h,
                   std::int32_t ihx,
                   MatrixView cov,
                   std::int32_t maxitp) {
  const int n = static_cast<int>(x.size());
  if (maxitp < n) {
    host::message("ALMINI (COVAR): ARRAY DIMENSION \"MAXITP\" INADEQUATE");
    host::stop();
  }
  Evaluator unpenalized = eval;
  unpenalized.inlc = 0;
  hessn(unpenalized, fx, x, h, ihx, cov);

  eval.label("COVAR) FINAL F (CONSTRAINTS RESTORED)");
  eval.evaluate(x);

  double logdet = 0.0;
  if (linalg::invert(cov.matrix(), n, logdet) != 0) {
    if (eval.iverb >= 1) io::write(eval.iout, "(/,10X,'FACTORIZATION OF B-MATRIX HAS FAILED',/)");
    return -1;
  }
  if (eval.iverb >= 2) {
    io::write(eval.iout, "(/,' COVARIANCE MATRIX')");
    for (int i = 1; i <= n; ++i)
      io::write(eval.iout, "(1X,1P,7G11.3)",
                std::span<const double>(&cov(1, i), static_cast<std::size_t>(i)));
  }
  return 0;
}

std::int32_t quasi_newton_covariance(MatrixView cov, int n) {
  // B is positive definite exactly when every pivot of D is.
  for (int k = 1; k <= n; ++k)
    if (!(cov(k, k) > 0.0) || !std::isfinite(cov(k, k))) return -1;
  // B's upper triangle: B(i, j) = sum over k <= i of L(i, k) D(k) L(j, k),
  // L(k, k) = 1; the strict upper triangle first, then the diagonal from the
  // last column back, so that every D(k) is read before it is overwritten.
  const auto l = [&](int i, int k) { return i == k ? 1.0 : cov(i, k); };
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) {
      double b = 0.0;
      for (int k = 1; k <= i; ++k) b += l(i, k) * cov(k, k) * l(j, k);
      cov(i, j) = b;
    }
  for (int j = n; j >= 1; --j) {
    double b = cov(j, j);
    for (int k = 1; k < j; ++k) b += cov(j, k) * cov(k, k) * cov(j, k);
    cov(j, j) = b;
  }
  double logdet = 0.0;
  return linalg::invert(cov.matrix(), n, logdet);
}

}  // namespace loomkin::optim
