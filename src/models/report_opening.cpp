/*
 * Writes the common start of a result report in a fixed order: a warning about family matrices,
 * the covariance matrix or its failure, the CPU time and the reason for stopping. The warning
 * reads the shared posdef_ count, so the report has to be written before another evaluation
 * replaces that count.
 */
#include "models/report_opening.h"

#include <algorithm>
#include <vector>

#include "driver/page_header.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "io/record_io.h"
#include "loomkin/models.h"

namespace loomkin::models {
namespace {

void write_covariance_matrix(int unit, const FittedAnalysis& fit) {
  std::vector<std::string_view> iterated;
  // The names are gathered in parameter order because row k of the covariance matrix belongs to
  // the k-th parameter with indicator 1.
  for (std::size_t i = 0; i < fit.itp.size(); ++i)
    if (fit.itp[i] == 1) iterated.push_back(fit.names[i]);
  const auto ld = static_cast<std::size_t>(std::max(fit.ldc, 0));
  // Both dimensions are checked before anything is written: 5 iterated parameters with ldc = 20
  // need 100 values. A negative ldc counts as 0.
  if (iterated.size() > ld || fit.cov.size() < ld * iterated.size()) {
    host::message("OUTPUT: COVARIANCE MATRIX LARGER THAN ITS LEADING DIMENSION");
    host::stop();
  }
  io::write(unit, "(/,' ','FACTORIZATION OF B-MATRIX HAS SUCCEEDED')");
  io::write(unit, "(/,' ','COVARIANCE MATRIX',/,3X,(18(4X,A)))", iterated);
  // Row k: the lower triangle up to the diagonal, COV(1..k, k).
  for (std::size_t k = 0; k < iterated.size(); ++k)
    io::write(unit, "(' ',A3,18F7.3,/,(4X,18F7.3))", iterated[k], fit.cov.subspan(k * ld, k + 1));
}

}  // namespace

FitRole fit_role(const FittedAnalysis& fit, std::size_t i) {
  const std::int32_t t = fit.itp[i];
  if (t == 1) return FitRole::estimated;
  if (t < 0) return FitRole::equated;
  // An indicator of 0 is ambiguous alone; only the value from before the fit tells a bound from a
  // parameter fixed throughout.
  if (t == 0 && fit.itp_before_fit[i] == 1) return FitRole::at_bound;
  return FitRole::fixed;
}

void write_report_opening(int unit,
                          const FittedAnalysis& fit,
                          const optim::ModelFitResult& result) {
  if (posdef_.count != 0)
    io::write(unit,
              "(/,'  ** WARNING:',I6,' SIGMA-MATRICES WERE NOT POSITIVE-','DEFINITE IN THE LAST "
              "FUNCTION EVALUATION **')",
              posdef_.count);
  if (fit.ivar == 1) {
    write_covariance_matrix(unit, fit);
  } else if (fit.ivar != 0) {
    // An ivar of 0 prints neither message, since no matrix was requested.
    io::write(unit, "(/,' ','FACTORIZATION OF B-MATRIX HAS FAILED')");
  }
  io::write(unit, "(/,/,' ','OPTIMIZATION TOOK:',F12.2,' MIN. CPU TIME')", driver::timer());
  const auto length = static_cast<std::size_t>(input::lenstr(result.message));
  io::write(unit,
            "(/,' ITERATIVE PROCESS TERMINATED BECAUSE: (IDG =',I2,')',/,10X,'*** ',A,' ***')",
            result.idg, result.message.substr(0, length));
}

}  // namespace loomkin::models
