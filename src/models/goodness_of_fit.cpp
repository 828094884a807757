#include "models/goodness_of_fit.h"

#include "driver/page_header.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"

namespace loomkin::models {

double element_sum(ConstMatrix s, int n) {
  double sum = 0.0;
  for (int col = 0; col < n; ++col) {
    double above = 0.0;
    for (int row = 0; row < col; ++row) above += s(row, col);
    sum += 2.0 * above + s(col, col);
  }
  return sum;
}

void write_fit_line(std::int32_t unit,
                    std::int32_t family,
                    std::int32_t n,
                    double q,
                    std::span<const double> d,
                    double sum) {
  double total = 0.0;
  for (double deviation : d) total += deviation;
  if (sum == 0.0) {
    host::message("GOF: SIGMA TERM ZERO");
    host::stop();
  }
  if (family == 1) {
    driver::eject(unit);
    io::write(unit,
              "(' GOODNESS OF FIT CHI SQUARES',/,/,' ',10X,'UNIT #',10X,'OVERALL (DF)',10X,"
              "'LEVEL (DF=1)')");
  }
  io::write(unit, "(' ',10X,I6,10X,F7.2,' (',I2,')',10X,F7.2)", family, q, n, total * total / sum);
}

}  // namespace loomkin::models
