/*
 * Prints profile-likelihood intervals beside Wald intervals computed here from the estimate and
 * its standard error. The rows are walked twice: the first pass builds a line per parameter and
 * notes whether a bound was marked B, the second gives the reasons for missing bounds. The legend
 * for B goes between the two. Lines reach io::write as finished text, so the columns line up by
 * string widths alone.
 */
#include "report/profile_table.h"

#include <cmath>
#include <cstdio>

#include "fit/profile_interval.h"
#include "io/record_io.h"

namespace loomkin::report {
namespace {

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%13.6G", x);
  return text;
}

// A profile bound: its value, marked "B" when it is the parameter's own
// bound (a one-sided interval), or NA.
std::string bound_text(const std::optional<double>& value, const std::string& status) {
  // Fourteen characters, like the other branch (thirteen from number and one for the mark), so a
  // missing bound keeps the columns in place.
  if (!value) return "           NA ";
  return number(*value) + (status == "at_bound" ? "B" : " ");
}

void line(int unit, const std::string& text) { io::write(unit, "(A)", text); }

}  // namespace

void write_profile_table(int unit, std::span<const ProfileRow> rows) {
  if (rows.empty()) return;
  const double level = rows.front().level;
  // The bounds' rise of -2 ln L; the Wald interval's normal quantile is its
  // square root.
  const double quantile = fit::chi_square_1_quantile(level);
  // At level 0.95 the quantile is about 3.8415 and z about 1.96, so both kinds of interval refer
  // to the same level.
  const double z = std::sqrt(quantile);
  char heading[160];
  std::snprintf(heading, sizeof heading,
                " PROFILE-LIKELIHOOD INTERVALS AT LEVEL %.4G (-2 LN L RISES BY %.4F), BESIDE THE "
                "WALD INTERVALS:",
                level, quantile);
  line(unit, "");
  line(unit, "");
  line(unit, heading);
  line(unit, "");
  line(unit,
       " PARAMETER     ESTIMATE         S.E.   WALD LOWER   WALD UPPER  PROFILE LOWER"
       "  PROFILE UPPER");
  bool at_bound = false;
  for (const ProfileRow& r : rows) {
    std::string text = "    " + r.parameter;
    // Pads or cuts to ten characters: a three-letter name gets three blanks, and a name beyond six
    // letters loses its end.
    text.resize(10, ' ');
    text += number(r.estimate);
    if (r.standard_error) {
      text += number(*r.standard_error) + number(r.estimate - z * *r.standard_error) +
              number(r.estimate + z * *r.standard_error);
    } else {
      text += "     NOT EST.                          ";
    }
    text += "  " + bound_text(r.lower, r.lower_status) + "  " + bound_text(r.upper, r.upper_status);
    at_bound = at_bound || r.lower_status == "at_bound" || r.upper_status == "at_bound";
    line(unit, text);
  }
  if (at_bound) {
    line(unit, "");
    line(unit, " B: THE PARAMETER'S OWN BOUND; -2 LN L DOES NOT RISE BY THE QUANTILE WITHIN IT");
  }
  bool first = true;
  for (const ProfileRow& r : rows) {
    for (const auto& [reason, side] :
         {std::pair{&r.lower_reason, "LOWER"}, std::pair{&r.upper_reason, "UPPER"}}) {
      if (reason->empty()) continue;
      if (first) line(unit, "");
      first = false;
      line(unit, " NA: " + r.parameter + " " + side + " BOUND: " + *reason);
    }
  }
}

}  // namespace loomkin::report
