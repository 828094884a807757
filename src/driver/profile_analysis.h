// The profile-likelihood intervals of an analysis: which parameters (the
// job's request or the IT card's PROFILE option), the search of each bound
// along held refits, the record and the terse table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_record.h"
#include "fit/model_fit.h"
#include "input/analysis_options.h"

namespace loomkin::driver {

// The intervals a whole job asks for (the command line's --profile and
// --level, or R's confint): they take the place of the IT cards' PROFILE
// and LEVEL options.
struct ProfileRequest {
  bool all = false;                // every parameter an analysis frees
  std::vector<std::string> names;  // or these, as the reports name them
  std::optional<double> level;     // the job's level, over the cards' LEVEL
  bool empty() const { return !all && names.empty(); }
};

// "ALL" or comma-separated parameter names (case as given; blanks around a
// name dropped); empty with `problem` saying why for an empty name.
std::optional<ProfileRequest> profile_request(std::string_view text, std::string& problem);

// Stops the run, naming it, on a requested name that is no parameter of the
// program (`title`) among `names`.
void check_profile_names(const ProfileRequest& request,
                         std::span<const std::string_view> names,
                         std::string_view title);

// The fitted analysis as the report saw it, for its profile.
struct ProfiledFit {
  const fit::ModelFitOptions& options;
  const fit::ModelFitArrays& arrays;
  double fx = 0.0;         // FX at the estimates
  bool converged = false;  // the verdict on the fit
};

// The intervals the job or the analysis' options ask for, into
// analysis.profile, and their table on the terse unit. The model areas end
// as the fit left them (the last evaluation at the estimates).
void profile_analysis(const ProfileRequest& job,
                      const input::AnalysisOptions& options,
                      const ProfiledFit& fit,
                      AnalysisRecord& analysis,
                      int terse);

}  // namespace loomkin::driver
