#include "optim/covariance.h"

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

}  // namespace loomkin::optim
