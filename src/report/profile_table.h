// The terse report's table of profile-likelihood intervals, each beside the
// Wald interval of the same parameter.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace loomkin::report {

// One interval: each bound with its status (ok, at_bound, or why there is
// none) and, when there is none, the reason in words.
struct ProfileRow {
  std::string parameter;
  double level = 0.95;
  double estimate = 0.0;
  std::optional<double> standard_error;  // the Wald interval's, where the report gives one
  std::optional<double> lower, upper;
  std::string lower_status, upper_status;
  std::string lower_reason, upper_reason;
};

// Writes the table of `rows` (all at one level) to `unit`: a heading, a line
// per parameter, then a line for each bound that is missing with its reason.
void write_profile_table(int unit, std::span<const ProfileRow> rows);

}  // namespace loomkin::report
