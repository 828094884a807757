/*
 * Parses a request for profile-likelihood intervals, checks its names, and searches both bounds of
 * a requested quantity by refitting the model with that quantity held. profile_request stores
 * names trimmed and in upper case, and the later look-ups rely on that form. check_profile_names
 * stops the run on a name that is neither a parameter nor a derived quantity; profile_analysis
 * skips such a name silently, so the check has to come first. profile_analysis needs a finished
 * fit and handles parameters in array order, then derived quantities in request order. A quantity
 * that cannot be searched still gets a row saying why.
 */
#include "driver/profile_analysis.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "fit/held_quantity_refit.h"
#include "fit/held_refit.h"
#include "fit/model_areas_kept.h"
#include "fit/profile_interval.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "models/variance_components.h"

namespace loomkin::driver {
namespace {

std::string upper_case(std::string_view text) {
  std::string s(text);
  // toupper is undefined for a negative char other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return host::trim_right(text.substr(first));
}

// Only the parameter's name is normalized here; request.names must already be trimmed and in upper
// case.
bool requested(const ProfileRequest& request, std::string_view name) {
  return std::ranges::find(request.names, upper_case(trimmed(name))) != request.names.end();
}

constexpr double kUnbounded = 1e300;
constexpr std::size_t kPaths = 14;  // of model 3B, the first parameters

// The variance components of model 3B by name, in the order vapfun numbers
// them, with the range each can take.
struct ComponentName {
  std::string_view name;
  double lower, upper;
};
// The position counts: entry k goes to vapfun as number k + 1, so RGE is 9, and a reordered table
// would compute another component under the same name.
constexpr ComponentName kComponents[] = {{"GENETIC_CHILD", 0.0, kUnbounded},
                                         {"CULTURAL_CHILD", 0.0, kUnbounded},
                                         {"COVARIANCE_CHILD", -kUnbounded, kUnbounded},
                                         {"RESIDUAL_CHILD", -kUnbounded, 1.0},
                                         {"GENETIC_ADULT", 0.0, kUnbounded},
                                         {"CULTURAL_ADULT", 0.0, kUnbounded},
                                         {"COVARIANCE_ADULT", -kUnbounded, kUnbounded},
                                         {"RESIDUAL_ADULT", -kUnbounded, 1.0},
                                         {"RGE", -1.0, 1.0}};

// The position of a parameter among `names`, or npos.
std::size_t parameter_index(std::span<const std::string_view> names, std::string_view wanted) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (upper_case(trimmed(names[i])) == wanted) return i;
  return std::string_view::npos;
}

// A quantity that is not a parameter: "A-B" or "A+B" of two parameters, or
// (model 3B) a variance component; with its range from the parameters'
// bounds. Empty for any other name.
struct Derived {
  fit::DerivedQuantity quantity;
  double lower = -kUnbounded, upper = kUnbounded;
};

std::optional<Derived> derived_quantity(std::string_view name,
                                        std::span<const std::string_view> names,
                                        std::span<const double> bounds) {
  const std::size_t count = names.size();
  // The search starts at index 1, so a leading sign is not taken for the operator. A name with an
  // operator is settled in this branch and does not go on to the components.
  const std::size_t op = name.find_first_of("+-", 1);
  if (op != std::string_view::npos) {
    const std::size_t a = parameter_index(names, trimmed(name.substr(0, op)));
    const std::size_t b = parameter_index(names, trimmed(name.substr(op + 1)));
    // A-A is zero at any estimates and could not be held at another value, so a pair of the same
    // parameter is refused, A+A included.
    if (a == std::string_view::npos || b == std::string_view::npos || a == b) return std::nullopt;
    const double sign = name[op] == '-' ? -1.0 : 1.0;
    Derived d;
    d.quantity = {std::string(name),
                  [a, b, sign](std::span<const double> x) { return x[a] + sign * x[b]; }};
    // bounds holds the lower bounds of the parameters, then their upper ones, count apart. A
    // difference takes the opposite bound of b: with a in [0, 1] and b in [0, 0.5], A-B runs from
    // 0 - 0.5 = -0.5 to 1 - 0 = 1, and A+B from 0 to 1.5.
    d.lower = bounds[a] + (sign < 0 ? -bounds[count + b] : bounds[b]);
    d.upper = bounds[count + a] + (sign < 0 ? -bounds[b] : bounds[count + b]);
    return d;
  }
  // The components exist for model 3B alone, recognized by its parameter FF; the count guards the
  // 14 values the function below takes from the front of x.
  if (count < kPaths || parameter_index(names, "FF") == std::string_view::npos) return std::nullopt;
  for (std::size_t k = 0; k < std::size(kComponents); ++k) {
    if (kComponents[k].name != name) continue;
    const auto number = static_cast<std::int32_t>(k + 1);
    Derived d;
    d.quantity = {std::string(name), [number](std::span<const double> x) {
                    return models::vapfun(number, x.first(kPaths));
                  }};
    d.lower = kComponents[k].lower;
    d.upper = kComponents[k].upper;
    return d;
  }
  return std::nullopt;
}

void set_bound(const fit::ProfileBound& b,
               std::optional<double>& value,
               std::string& status,
               std::string& reason) {
  value = b.value;
  status = fit::status_name(b.status);
  reason = b.reason;
}

// A parameter without an interval: both sides say why.
void no_interval(ProfileRecord& row, fit::BoundStatus status, std::string reason) {
  row.lower_status = row.upper_status = fit::status_name(status);
  row.lower_reason = row.upper_reason = std::move(reason);
}

}  // namespace

std::optional<ProfileRequest> profile_request(std::string_view text, std::string& problem) {
  ProfileRequest request;
  if (upper_case(trimmed(text)) == "ALL") {
    request.all = true;
    return request;
  }
  std::size_t start = 0;
  // The <= lets a trailing comma yield one more, empty name, which is refused, as is an empty
  // text. "a, b,a" gives A and B: the repeat is dropped, and start then passes the end.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = upper_case(trimmed(text.substr(start, comma - start)));
    if (name.empty()) {
      problem = "--profile needs ALL or parameter names separated by commas";
      return std::nullopt;
    }
    if (std::ranges::find(request.names, name) == request.names.end())
      request.names.push_back(name);
    start = comma + 1;
  }
  return request;
}

void check_profile_names(const ProfileRequest& request,
                         std::span<const std::string_view> names,
                         std::string_view title) {
  // Just whether a name resolves matters here, so zeros serve as bounds; derived_quantity reads a
  // lower and an upper one per parameter, hence twice the count.
  std::vector<double> unbounded(2 * names.size(), 0.0);
  for (const std::string& wanted : request.names) {
    const bool known = parameter_index(names, wanted) != std::string_view::npos ||
                       derived_quantity(wanted, names, unbounded).has_value();
    if (known) continue;
    host::message("PROFILE: " + std::string(title) + " HAS NO PARAMETER " + wanted);
    host::stop();
  }
}

void profile_analysis(const ProfileRequest& job,
                      const input::AnalysisOptions& options,
                      const ProfiledFit& fit,
                      AnalysisRecord& analysis,
                      int terse) {
  // The cards' option counts only when the job names nothing and does not ask for ALL. The two
  // requests are not merged.
  const ProfileRequest cards{options.profile == 1, {}, std::nullopt};
  const ProfileRequest& request = job.empty() ? cards : job;
  if (request.empty()) return;
  // The refits leave the model areas as the analysis' report left them.
  const fit::ModelAreasKept kept;
  // The job's level applies even where the cards chose the parameters.
  const double level = job.level.value_or(options.level);
  const optim::AlminiArrays& a = fit.arrays.optimizer;
  const auto maxpar = static_cast<std::size_t>(a.maxpar);
  for (std::size_t i = 0; i < a.xall.size(); ++i) {
    // The codes from before the fit decide, so a parameter whose code the fit changed is still
    // profiled.
    const bool free = fit.arrays.itp_before_fit[i] == 1;
    // ALL passes over fixed parameters, while a fixed parameter asked for by name gets a row that
    // says it is not free.
    if (!(request.all ? free : requested(request, fit.arrays.names[i]))) continue;
    ProfileRecord& row = analysis.profile.emplace_back();
    row.parameter = std::string(trimmed(fit.arrays.names[i]));
    row.level = level;
    row.estimate = a.xall[i];
    // The standard error needs the code after the fit to be 1 as well; without one the search
    // below is given 0.0.
    if (fit.options.ivar == 1 && a.itp[i] == 1 && a.se[i] > 0.0) row.standard_error = a.se[i];
    if (!free) {
      no_interval(row, fit::BoundStatus::not_estimated,
                  "THE PARAMETER IS NOT FREE IN THIS ANALYSIS");
      continue;
    }
    if (!fit.converged) {
      no_interval(row, fit::BoundStatus::fit_not_converged,
                  "THE ANALYSIS HAS NOT REACHED THE OPTIMUM");
      continue;
    }
    // One refit object serves the trial values of both bounds of this parameter.
    fit::HeldParameterRefit refit(fit.options, fit.arrays, i);
    const fit::ProfileProblem problem{
        a.xall[i], 2.0 * fit.fx,      row.standard_error.value_or(0.0),
        a.bnd[i],  a.bnd[maxpar + i], level};
    const fit::ProfileInterval interval = fit::profile_interval(
        problem, [&](double value, bool judged) { return refit(value, judged); });
    set_bound(interval.lower, row.lower, row.lower_status, row.lower_reason);
    set_bound(interval.upper, row.upper, row.upper_status, row.upper_reason);
  }
  // The derived quantities, in the order asked.
  if (!request.all) {
    for (const std::string& wanted : request.names) {
      // Parameters had their rows in the loop above; this test also lets a parameter whose own
      // name contains + or - win over the reading as a sum or difference.
      if (parameter_index(fit.arrays.names, wanted) != std::string_view::npos) continue;
      std::optional<Derived> d = derived_quantity(wanted, fit.arrays.names, a.bnd);
      if (!d) continue;
      ProfileRecord& row = analysis.profile.emplace_back();
      row.parameter = wanted;
      row.level = level;
      // The estimate has to be taken before the quantity is moved into the refit below.
      row.estimate = d->quantity.value(a.xall);
      if (!fit.converged) {
        no_interval(row, fit::BoundStatus::fit_not_converged,
                    "THE ANALYSIS HAS NOT REACHED THE OPTIMUM");
        continue;
      }
      fit::HeldQuantityRefit refit(fit.options, fit.arrays, std::move(d->quantity));
      // No standard error is worked out for a derived quantity, so the search gets 0.0 and the
      // range found from the parameters' bounds or the component table.
      const fit::ProfileProblem problem{row.estimate, 2.0 * fit.fx, 0.0, d->lower, d->upper, level};
      const fit::ProfileInterval interval = fit::profile_interval(
          problem, [&](double value, bool judged) { return refit(value, judged); });
      set_bound(interval.lower, row.lower, row.lower_status, row.lower_reason);
      set_bound(interval.upper, row.upper, row.upper_status, row.upper_reason);
    }
  }
  report::write_profile_table(terse, analysis.profile);
}

}  // namespace loomkin::driver
