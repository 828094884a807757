/*
 * Formats the two report passages about starting values through io::write: the line naming the
 * fitted paths, and the summary and table of distinct optima. Both routines only read results that
 * are already complete, and keep no state between calls.
 */
#include "report/start_lines.h"

#include <string>

#include "io/fixed_field.h"
#include "io/record_io.h"

namespace loomkin::report {

void write_automatic_starts(int unit,
                            std::span<const std::string_view> names,
                            const fit::AutomaticStarts& starts) {
  if (starts.count == 0) return;
  std::string list;
  for (std::size_t p = 0; p < starts.fitted.size(); ++p) {
    if (!starts.fitted[p]) continue;
    std::string_view name = names[p];
    // Cuts the trailing blanks of the padded name. For an all-blank name the search gives npos,
    // and npos + 1 wraps to 0, so the name becomes empty.
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    list += " ";
    list += name;
  }
  io::write(unit, "(/,' AUTOMATIC STARTING VALUES (FITTED TO THE APPROXIMATE CORRELATIONS):',A)",
            list);
}

void write_optima(int unit, int count, const fit::MultiStartOutcome& outcome) {
  const int distinct = static_cast<int>(outcome.optima.size());
  io::write(
      unit,
      "(/,/,' ',I3,' STARTS REACHED ',I3,' DISTINCT ',A,'; THE ONE REPORTED IS THAT OF START',I4)",
      count, distinct, distinct == 1 ? "OPTIMUM" : "OPTIMA", outcome.best_start);
  // The two notes exclude each other: with no converged start there is no converged end to set
  // against a lower one, so only the first is written.
  if (!outcome.best_converged)
    io::write(unit, "(' NO START CONVERGED: THE LOWEST END IS REPORTED')");
  else if (outcome.lowest_start != outcome.best_start)
    io::write(unit,
              "(' START',I4,' ENDED LOWER (-2 LN L =',A,') BUT DID NOT CONVERGE; THE LOWEST "
              "CONVERGED END IS REPORTED')",
              outcome.lowest_start, io::fixed_field(outcome.lowest_minus_2_ln_l, 13, 4));
  io::write(unit,
            "(/,' ',6X,'-2 LN L',4X,'STARTS',5X,'FIRST',1X,'CONVERGED',4X,"
            "'LARGEST DIFFERENCE FROM THE LOWEST')");
  for (const fit::Optimum& o : outcome.optima) {
    io::write(unit, "(' ',A,3I10,A)", io::fixed_field(o.minus_2_ln_l, 13, 4), o.starts,
              o.first_start, o.converged, io::fixed_field(o.largest_difference, 16, 6));
  }
}

}  // namespace loomkin::report
