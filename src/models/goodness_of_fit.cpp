/*
 * Produces a table of chi-squares, one line per family, through the entry points optsum_ and
 * optout_. optsum_ reduces a family's covariance matrix to the sum of its elements, and optout_
 * divides the squared sum of the deviations by that value. Both look at gof_.on: unless it is 1,
 * the sum is 0 and no line is written, so the zero never reaches the division.
 */
#include "models/goodness_of_fit.h"

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/output_editing.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/models.h"

namespace loomkin::models {

double element_sum(ConstMatrix s, int n) {
  double sum = 0.0;
  for (int col = 0; col < n; ++col) {
    // Elements below the diagonal are not read; each one above it counts twice, so a matrix with 1
    // on the diagonal and 0.5 beside it gives 1 + 2 * 0.5 + 1 = 3.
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
  // Checked before any output, since sum is the divisor of the level chi-square; a stop here
  // leaves no heading without a line.
  if (sum == 0.0) {
    host::message("GOF: SIGMA TERM ZERO");
    host::stop();
  }
  if (family == 1) {
    io::eject(unit);
    io::write(unit,
              "(' GOODNESS OF FIT CHI SQUARES',/,/,' ',10X,'UNIT #',10X,'OVERALL (DF)',10X,"
              "'LEVEL (DF=1)')");
  }
  // One line a family, by the hundred thousand: edited as libf2c edits
  // "(' ',10X,I6,10X,F7.2,' (',I2,')',10X,F7.2)", without a libf2c statement;
  // a chi-square too large for its field is written in another form.
  io::EditedLine line;
  line.blanks(11).integer(family, 6).blanks(10).report_field(q, 7, 2);
  line.text(" (").integer(n, 2).text(")").blanks(10).report_field(total * total / sum, 7, 2);
  io::write_edited(unit, line);
}

}  // namespace loomkin::models

extern "C" void optsum_(const int32_t* n, const double* s, const int32_t* lds, double* sum) {
  loomkin::host::exported([&] {
    if (*lds < *n) {
      loomkin::host::message("OPTSUM: LEADING DIMENSION BELOW ORDER", *lds);
      loomkin::host::stop();
    }
    *sum = gof_.on == 1 ? loomkin::models::element_sum({s, *lds}, *n) : 0.0;
  });
}

extern "C" void optout_(const int32_t* iunit,
                        const int32_t* ifam,
                        const int32_t* n,
                        const double* q,
                        const double* d,
                        const double* sum) {
  // A count of 0 or below becomes an empty span; cast directly, a negative one would turn into a
  // huge size.
  loomkin::host::exported([&] {
    if (gof_.on != 1) return;
    loomkin::models::write_fit_line(*iunit, *ifam, *n, *q,
                                    std::span(d, *n > 0 ? static_cast<std::size_t>(*n) : 0u), *sum);
  });
}
