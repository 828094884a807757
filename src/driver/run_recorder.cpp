/*
 * Copies the state of a run into record structures that own their data: names go in as trimmed
 * strings, numbers by value. The functions for one analysis build on each other.
 * record_model_input creates the parameter entries that record_fit then updates by index, and
 * record_fit creates analysis.fit, which record_verdict and record_report dereference without a
 * check. The statuses set by record_fit also decide which effective sample sizes record_report
 * stores. Several values come from shared areas, so what is recorded depends on when the call is
 * made.
 */
#include "driver/run_recorder.h"

#include <algorithm>
#include <numeric>

#include "host/fixed_text.h"
#include "input/family_assembly.h"
#include "io/page_header.h"
#include "loomkin/models.h"
#include "models/model_areas.h"
#include "models/path_model_3b.h"
#include "report/variance_component_page.h"

namespace loomkin::driver {
namespace {

// The first model 3A correlation: the report gives effective sample sizes
// only for the correlations.
constexpr std::size_t kFirstCorrelation3a = 12;
constexpr std::size_t kParentVariables = 4;  // PF IF PM IM

// A negative ITP value points at another parameter by its one-based number: -3 gives index 2, the
// third name. Zero or a positive value would index out of range, so callers test the sign or
// status first.
std::string name_of(std::span<const std::string_view> names, std::int32_t itp) {
  return std::string(host::trim_right(names[static_cast<std::size_t>(-itp - 1)]));
}

// COV of the fit mirrored from its upper triangle (the one the report
// prints), over the iterated parameters in their order.
void record_covariance(FitRecord& f, const report::FittedAnalysis& fit) {
  std::vector<std::size_t> iterated;
  for (std::size_t i = 0; i < fit.itp.size(); ++i)
    if (fit.itp[i] == 1) iterated.push_back(i);
  // A negative leading dimension becomes 0 before the cast, which would otherwise turn it into a
  // huge unsigned number.
  const auto ld = static_cast<std::size_t>(std::max(fit.ldc, 0));
  const std::size_t n = iterated.size();
  // When COV is too small for n columns of length ld, both the names and the matrix stay empty
  // rather than partly filled.
  if (n > ld || fit.cov.size() < ld * n) return;
  for (std::size_t i : iterated) f.vcov_parameters.emplace_back(host::trim_right(fit.names[i]));
  f.vcov.resize(n * n);
  // Columns are ld apart, and max and min send both halves to the upper triangle: with ld = 5,
  // elements (2, 0) and (0, 2) both read cov[10].
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c)
      f.vcov[r * n + c] = fit.cov[std::max(r, c) * ld + std::min(r, c)];
}

// A model 3B constraint's label without its " =" and trailing blanks.
std::string constraint_label(std::string_view label) {
  // The cut is at the last '='; without one, rfind returns npos and substr keeps the whole label.
  return std::string(host::trim_right(label.substr(0, label.rfind('='))));
}

CovarianceStatus covariance_of(std::int32_t ivar) {
  if (ivar == 1) return CovarianceStatus::obtained;
  return ivar == 0 ? CovarianceStatus::not_requested : CovarianceStatus::failed;
}

}  // namespace

DataRecord data_record(const input::DataCounts& counts) {
  const input::JobFamilies families = input::job_families();
  // The family count is raised to at least 0 before the cast and the product is capped at the size
  // of the count area, so first(n) stays in range.
  const auto n = std::min(static_cast<std::size_t>(std::max(families.families, 0)) *
                              input::kFamilyVariables,
                          families.counts.size());
  const auto stored = families.counts.first(n);
  DataRecord d;
  d.counts = counts;
  d.families = families.families;
  // The 64-bit initial value makes the sum accumulate in 64 bits whatever the width of the counts.
  d.values = std::accumulate(stored.begin(), stored.end(), std::int64_t{0});
  d.fingerprint = data_fingerprint(families);
  d.independence = independence_fit(families);
  return d;
}

FamilySummaryRecord family_summary_record(const models::SummaryStatistics& s) {
  FamilySummaryRecord r;
  r.mean = s.mean;
  r.variance = s.variance;
  std::copy(s.observations.begin(), s.observations.end(), r.observations.begin());
  std::copy(s.max_per_family.begin(), s.max_per_family.end(), r.max_per_family.begin());
  std::copy(s.r.begin(), s.r.end(), r.r.begin());
  std::copy(s.n.begin(), s.n.end(), r.n.begin());
  return r;
}

void record_widened_bounds(AnalysisRecord& analysis,
                           std::span<const std::string_view> names,
                           std::span<const models::WidenedBound> widened) {
  for (const models::WidenedBound& w : widened)
    analysis.bounds_widened.push_back(
        {std::string(host::trim_right(names[w.parameter])), w.lower, w.upper});
}

void record_model_input(AnalysisRecord& analysis,
                        const input::AnalysisOptions& options,
                        std::span<const std::string_view> names,
                        std::span<const double> xall,
                        std::span<const std::int32_t> itp,
                        std::span<const double> bounds) {
  analysis.options = options;
  // Starting from an empty list lets a repeated call replace the parameters. xall and itp run
  // parallel to names and must be at least as long.
  analysis.parameters.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    ParameterRecord& p = analysis.parameters.emplace_back();
    p.name = host::trim_right(names[i]);
    p.start = xall[i];
    // Bounds of another length, such as the default empty span, leave lower and upper at their
    // initial values. With 3 names, the bounds of parameter 1 are bounds[1] and bounds[4].
    if (bounds.size() == 2 * names.size()) {
      p.lower = bounds[i];
      p.upper = bounds[names.size() + i];
    }
    // ITP = 0 matches neither branch and keeps the status a new ParameterRecord starts with.
    if (itp[i] > 0) {
      p.status = ParameterStatus::estimated;
    } else if (itp[i] < 0) {
      p.status = ParameterStatus::equated;
      p.equal_to = name_of(names, itp[i]);
    }
  }
}

void record_fit(AnalysisRecord& analysis,
                const report::FittedAnalysis& fit,
                const fit::ModelFitResult& result,
                int values) {
  const bool covariance = fit.ivar == 1;
  // emplace discards any earlier fit record together with its verdict, so record_verdict has to
  // follow.
  FitRecord& f = analysis.fit.emplace();
  for (std::size_t i = 0; i < analysis.parameters.size(); ++i) {
    ParameterRecord& p = analysis.parameters[i];
    // The status at the end of the fit replaces that of the model input, and equal_to is emptied
    // for a parameter that is not equated.
    p.status = report::fit_role(fit, i);
    p.equal_to = p.status == ParameterStatus::equated ? name_of(fit.names, fit.itp[i]) : "";
    p.estimate = fit.xall[i];
    if (p.status == ParameterStatus::estimated) {
      p.u_score = fit.u[i];
      if (covariance && !report::se_not_estimable(fit, i)) p.standard_error = fit.se[i];
    }
    // Counts from ITP as it stood before the fit, so a parameter whose ITP the fit changed from 1
    // still counts as free.
    if (fit.itp_before_fit[i] == 1) ++f.free_parameters;
  }
  // FX is -ln L, so FX = 250.5 is recorded as 501.
  f.minus_2_ln_l = 2.0 * result.fx;
  f.score_statistic = -result.ptg;
  f.penalty = result.fc;
  f.iterated_at_end = result.nx;
  f.values = values;
  f.idg = result.idg;
  f.message = host::trim_right(result.message);
  f.iterations = result.nit;
  f.function_evaluations = result.nfe;
  f.outer_cycles = result.nk;
  f.non_positive_definite = posdef_.count;
  f.covariance = covariance_of(fit.ivar);
  if (covariance) record_covariance(f, fit);
  f.polish = result.polish;
}

void record_verdict(AnalysisRecord& analysis,
                    const fit::Verdict& verdict,
                    std::span<const std::string_view> names,
                    std::span<const std::string_view> constraint_labels) {
  OptimalityRecord& o = analysis.fit->optimality.emplace();
  analysis.fit->converged = verdict.converged;
  o.predicted_decrease = verdict.predicted_decrease;
  o.max_gradient = verdict.max_gradient;
  o.constraint_violation = verdict.constraint_violation;
  o.hessian_positive_definite = verdict.positive_definite;
  for (std::size_t i : verdict.unidentified)
    o.unidentified.emplace_back(host::trim_right(names[i]));
  for (const std::vector<std::size_t>& c : verdict.combinations) {
    std::vector<std::string>& group = o.combinations.emplace_back();
    for (std::size_t i : c) group.emplace_back(host::trim_right(names[i]));
  }
  o.saddle = verdict.saddle;
  for (const fit::HeldAtBound& h : verdict.held_at_bound)
    o.held_at_bound.push_back(
        {std::string(host::trim_right(names[h.parameter])), h.upper ? "upper" : "lower", h.bound});
  for (const fit::ConstraintStatus& c : verdict.constraints) {
    // A constraint without a label is left out, so an empty label list records none. Recorded
    // numbers start at 1, indices at 0.
    if (c.constraint >= constraint_labels.size()) continue;
    // The verdict's multiplier is of FX = -ln L.
    o.constraints.push_back({static_cast<int>(c.constraint + 1),
                             constraint_label(constraint_labels[c.constraint]), c.value,
                             c.equality, c.active, 2.0 * c.multiplier, c.binding});
  }
}

void record_model_3b(AnalysisRecord& analysis, const report::FittedAnalysis& fit, double dh) {
  Model3bRecord& m = analysis.model_3b.emplace();
  const auto cordat = models::correlation_area();
  std::copy(cordat.begin(), cordat.end(), m.expected_correlations.begin());
  // The report shows 1 on the parents' diagonal.
  for (std::size_t v = 0; v < kParentVariables; ++v)
    m.expected_correlations[v * kRecordVariables + v] = 1.0;
  m.sibling_phenotype_self_index = cordat[input::kPC * kRecordVariables + input::kIC];

  // The first nine constraint values bound 1 minus the quantity the report
  // prints; the tenth is U * M itself.
  for (std::size_t k = 0; k < models::kConstraintLabels.size() && k < fit.cc.size(); ++k) {
    // A value of 0.25 is recorded as 0.75 for one of the first nine constraints, but as 0.25 for
    // the last.
    const bool last = k + 1 == models::kConstraintLabels.size();
    m.constraints.push_back(
        {constraint_label(models::kConstraintLabels[k]), last ? fit.cc[k] : 1.0 - fit.cc[k]});
  }

  const report::VarianceComponents v = report::variance_components(
      fit.xall.first(models::kPathParameters), fit.itp, models::ConstMatrix{fit.cov.data(), fit.ldc},
      dh, fit.ivar, fit.not_estimable);
  m.components = v.value;
  m.component_errors = v.se;
  m.component_errors_estimated = v.se_estimated;
  m.genotype_environment_correlation = v.ge_correlation;
}

void record_report(AnalysisRecord& analysis,
                   const report::FittedAnalysis& fit,
                   std::span<const double> ess) {
  // An empty ess makes the loop run zero times. ess is indexed like analysis.parameters, so it
  // must not be longer than that list.
  if (fit.ivar == 1)
    for (std::size_t i = kFirstCorrelation3a; i < ess.size(); ++i)
      if (analysis.parameters[i].status == ParameterStatus::estimated)
        analysis.parameters[i].effective_sample_size = ess[i];
  analysis.fit->cpu_minutes = io::last_timer_minutes();
}

void record_automatic_starts(AnalysisRecord& analysis,
                             std::span<const std::string_view> names,
                             const fit::AutomaticStarts& starts) {
  StartsRecord& r = analysis.starts;
  r.automatic.clear();
  r.correlation_misfit.reset();
  // Without automatic starts the record is left cleared, so values from an earlier call do not
  // linger.
  if (starts.count == 0) return;
  for (std::size_t p = 0; p < starts.fitted.size(); ++p)
    if (starts.fitted[p]) r.automatic.emplace_back(host::trim_right(names[p]));
  r.correlation_misfit = starts.objective;
}

void record_optima(AnalysisRecord& analysis, int count, const fit::MultiStartOutcome& outcome) {
  StartsRecord& r = analysis.starts;
  r.count = count;
  r.best_start = outcome.best_start;
  r.optima.clear();
  for (const fit::Optimum& o : outcome.optima)
    r.optima.push_back(
        {o.minus_2_ln_l, o.starts, o.first_start, o.largest_difference, o.converged});
}

}  // namespace loomkin::driver
