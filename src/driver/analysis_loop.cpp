#include "driver/analysis_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "driver/family_diagnostics.h"
#include "driver/robust_errors.h"
#include "driver/run_recorder.h"
#include "fit/model_fit.h"
#include "fit/model_fit_verdict.h"
#include "fit/multistart.h"
#include "fit/polish.h"
#include "fit/start_values.h"
#include "host/console.h"
#include "input/card_scan.h"
#include "input/model_input.h"
#include "input/parameter_tables.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "models/default_estimates.h"
#include "models/variance_components.h"
#include "report/report_3a.h"
#include "report/report_3b.h"
#include "report/report_opening.h"
#include "report/start_lines.h"
#include "transform/random_numbers.h"

namespace loomkin::driver {
namespace {

constexpr std::size_t kMaxParameters = input::kModel3aParameters;
constexpr std::size_t kMaxConstraints = 10;  // model 3B's
constexpr std::int32_t kModel3a = 3;         // model numbers of the model functions
constexpr std::int32_t kModel3b = 4;
// The unit the quiet fits of several starts write to: a scratch file.
constexpr int kQuietUnit = 49;

// How a program fits and reports one analysis of its model.
struct ModelSteps {
  std::string_view title;  // the program, for the console
  std::int32_t ifun;       // model number of the model function
  std::size_t nc;     // number of constraints handed to the optimizer
  // Writes the results of a fitted analysis.
  void (*report)(int unit,
                 const report::FittedAnalysis&,
                 fit::ModelFitResult&,
                 const fit::ModelFitOptions&,
                 std::span<double> ess);
};

void report_3a(int unit,
               const report::FittedAnalysis& fit,
               fit::ModelFitResult& result,
               const fit::ModelFitOptions&,
               std::span<double> ess) {
  report::output3a(unit, fit, result, ess);
}

// Model 3B's report reads the verbosity and the differentiation interval.
void report_3b(int unit,
               const report::FittedAnalysis& fit,
               fit::ModelFitResult& result,
               const fit::ModelFitOptions& options,
               std::span<double>) {
  report::output3b(unit, fit, result, options.iverb, options.h);
}

const ModelSteps& steps_of(Program program) {
  static const ModelSteps model_3a{"LOOM-3A", kModel3a, 1, &report_3a};
  static const ModelSteps model_3b{"LOOM-3B", kModel3b, kMaxConstraints, &report_3b};
  return program == Program::loom3a ? model_3a : model_3b;
}

// The arrays of one fit and its report, sized for the larger model.
struct FitArrays {
  std::array<std::int32_t, kMaxParameters> itp_before_fit{};
  std::array<double, kMaxParameters> se{};
  std::array<double, kMaxParameters> u{};
  std::array<double, kMaxParameters> ess{};
  std::array<double, kMaxParameters * kMaxParameters> cov{};
  std::array<double, kMaxParameters * optim::kWorkColumns> w{};
  std::array<double, kMaxConstraints> cc{};
  std::array<std::int32_t, kMaxConstraints> ics{};
  std::array<double, 4 * kMaxConstraints> wc{};
};

// The run state of one job: default estimates, parameter vector, iteration
// indicators and options, shared by the model input, the fit and the report
// of every analysis so that each analysis starts where the one before ended.
struct ModelRun {
  const input::ModelParameters& parameters;
  std::array<double, input::kModel3aParameters> pdef{};
  std::array<double, input::kModel3bParameters> xall_3b{};
  std::array<std::int32_t, input::kModel3aParameters> itp{};
  input::AnalysisOptions options{};
  input::PaCardNames pa_card;
  FitArrays fit;
  // The family summary's correlations and sample sizes (cordat_ keeps them
  // only until the first evaluation).
  std::array<double, 36> summary_r{};
  std::array<std::int32_t, 36> summary_n{};
  // The bounds of the job: the model's, widened to the data where needed.
  models::JobBounds bounds;
  // The units the optimizer fits the means and variances in.
  models::FitUnits units;
  // The draws of several starts: RND's generator from the state the run
  // reached when its data were read, so the same job draws the same starts.
  transform::UniformStream draws;

  explicit ModelRun(Program program)
      : parameters(program == Program::loom3a ? input::model3a_parameters()
                                              : input::model3b_parameters()),
        draws(transform::random_state()) {}
  std::size_t count() const { return static_cast<std::size_t>(parameters.count); }
};

models::SummaryStatistics prepare_3a(ModelRun& run, const JobUnits& units) {
  auto statistics =
      models::default_estimates(models::PathModel::model_3a, run.parameters.count,
                                std::span(run.pdef).first(run.count()), units.terse, units.prolix,
                                run.bounds);
  run.units = models::fit_units(statistics, 0, run.count());
  input::start_model3a_job();
  return statistics;
}

models::SummaryStatistics prepare_3b(ModelRun& run, const JobUnits& units) {
  std::span<double> pdef = std::span(run.pdef).first(run.count());
  std::copy(run.parameters.initial.begin(), run.parameters.initial.end(), pdef.begin());
  auto statistics = models::default_estimates(models::PathModel::model_3b, run.parameters.count,
                                              pdef, units.terse, units.prolix, run.bounds);
  run.units = models::fit_units(statistics, run.count() - 12, run.count());
  input::start_model3b_job(pdef, run.xall_3b);
  std::ranges::copy(statistics.r, run.summary_r.begin());
  std::ranges::copy(statistics.n, run.summary_n.begin());
  return statistics;
}

fit::ModelFitOptions fit_options(const input::AnalysisOptions& o,
                                 const JobUnits& units,
                                 const ModelSteps& steps) {
  fit::ModelFitOptions f;
  f.h = o.h;
  f.tol = o.tol;
  f.trupb = o.trupb;
  f.inlc = o.inlc;
  f.ivar = o.ivar;
  f.ihess = o.ihess;
  f.ihx = o.ihx;
  f.iqob = o.iqob;
  f.iverb = o.iverb;
  f.terse_unit = units.terse;
  f.prolix_unit = units.prolix;
  f.ifun = steps.ifun;
  f.polished = o.polish != 0;
  return f;
}

// Reads the next analysis of model 3B. With START=1 its estimated paths
// start from the least-squares fit of the path model's correlations to the
// summary's, unless the PA card set them; so does every analysis that has a
// PA card, and the job's first (whose starts are the defaults too). An
// analysis without a PA card after the first starts where the one before
// ended.
input::ModelInputStatus read_3b(ModelRun& run,
                                const input::AnalysisUnits& cards,
                                const input::AnalysisVectors& vectors,
                                bool first,
                                AnalysisRecord& analysis) {
  const input::ModelInputStatus status = input::read_input3b(cards, vectors, run.options);
  if (status != input::ModelInputStatus::ready) return status;
  fit::AutomaticStarts automatic;
  if (run.options.start != 0 && (first || run.pa_card.read)) {
    const std::span<const bool> named = std::span(run.pa_card.named).first(run.count());
    const fit::StartProblem problem{vectors.xall,          vectors.itp,   named,
                                    run.bounds.bnd(), run.options.h, run.options.inlc != 0};
    automatic =
        fit::automatic_starts_3b(problem, fit::correlation_targets({run.summary_r, run.summary_n}));
  }
  input::write_initial_estimates_3b(cards.terse, run.options, vectors);
  report::write_automatic_starts(cards.terse, vectors.names, automatic);
  record_automatic_starts(analysis, vectors.names, automatic);
  return status;
}

// The arrays of one fit over the run's vectors.
fit::ModelFitArrays fit_arrays(ModelRun& run,
                               const input::AnalysisVectors& vectors,
                               const ModelSteps& steps) {
  const std::size_t n = run.count();
  FitArrays& a = run.fit;
  fit::ModelFitArrays arrays;
  arrays.names = vectors.names;
  arrays.optimizer.xall = vectors.xall;
  arrays.optimizer.itp = vectors.itp;
  arrays.optimizer.se = std::span(a.se).first(n);
  arrays.optimizer.bnd = run.bounds.bnd();
  arrays.optimizer.maxpar = run.parameters.count;
  arrays.optimizer.cov = std::span(a.cov).first(n * n);
  arrays.optimizer.w = std::span(a.w).first(n * optim::kWorkColumns);
  arrays.optimizer.maxitp = run.parameters.count;
  arrays.optimizer.cc = std::span(a.cc).first(steps.nc);
  arrays.optimizer.ics = std::span(a.ics).first(steps.nc);
  arrays.optimizer.wc = std::span(a.wc).first(4 * steps.nc);
  arrays.itp_before_fit = std::span(a.itp_before_fit).first(n);
  arrays.u = std::span(a.u).first(n);
  // The seed's fit keeps the data's units wherever the bounds are the
  // defaults.
  if (run.options.polish != 0 || !run.bounds.widened.empty()) {
    arrays.offset = run.units.offsets();
    arrays.scale = run.units.scales();
  }
  return arrays;
}

// One fit of the analysis from the starting values in XALL: almize, then
// the polish when it is on. False when almize found no positive-definite
// start.
bool fit_once(const fit::ModelFitArrays& arrays,
              fit::ModelFitOptions& options,
              fit::ModelFitResult& result) {
  fit::almize(options, arrays, result);
  if (!result.fitted) return false;
  if (options.polished) fit::polish(options, arrays, result);
  return true;
}

// An analysis read but not fitted: why, on the console and in the record.
void not_fitted(const ModelSteps& steps,
                AnalysisRecord& analysis,
                std::string_view console,
                std::string_view record) {
  host::message(std::string(steps.title) + ": ANALYSIS " + std::to_string(analysis.number) +
                " NOT FITTED: " + std::string(console));
  analysis.not_fitted = std::string(record);
}

// Fits the analysis the model input has just read, from its start or, with
// NSTART above 1, from several, then writes its report; `analysis` keeps
// the results. With `clusters` (pedigree data) the standard errors robust
// to them follow the estimates.
void fit_and_report(ModelRun& run,
                    const input::AnalysisVectors& vectors,
                    const JobUnits& units,
                    const ModelSteps& steps,
                    AnalysisRecord& analysis,
                    int values,
                    const ProfileRequest& profile,
                    const FamilyClusters* clusters) {
  const std::size_t n = run.count();
  const fit::ModelFitArrays arrays = fit_arrays(run, vectors, steps);
  io::timer();  // the report's CPU time covers every start, the polish and the verdict
  host::message("ALMINIZING...");
  const fit::ModelFitOptions initial = fit_options(run.options, units, steps);
  fit::ModelFitOptions options = initial;
  fit::ModelFitResult result;
  const int starts = run.options.nstart;
  fit::MultiStartOutcome outcome;
  if (starts <= 1) {
    fit_once(arrays, options, result);
  } else {
    io::open_scratch(kQuietUnit);
    const fit::FitFromStart fit = [&](bool quiet) {
      options = initial;
      if (quiet) {
        options.terse_unit = kQuietUnit;
        options.prolix_unit = kQuietUnit;
        options.iverb = 0;
      }
      result = fit::ModelFitResult{};
      if (!fit_once(arrays, options, result))
        return fit::StartEnd{std::numeric_limits<double>::quiet_NaN(), false};
      // Without the covariance: the verdict's covariance of the reported
      // fit is taken after its refit.
      const fit::ModelFitVerdict verdict = fit::judge_end_point(options, arrays, false);
      return fit::StartEnd{2.0 * result.fx, verdict.verdict.converged};
    };
    const fit::StartSpace space{vectors.xall,   vectors.itp,   run.bounds.bnd(),
                                initial.h,      arrays.offset, arrays.scale};
    outcome = fit::fit_from_starts(starts, space, run.draws, fit);
    io::close(kQuietUnit);
  }
  if (!result.fitted) {
    not_fitted(steps, analysis,
               "NO START AT WHICH EVERY FAMILY'S COVARIANCE MATRIX IS POSITIVE DEFINITE",
               "no positive-definite start");
    return;
  }
  // With the polish the standard errors are those of the final point; the
  // seed's fit keeps its own.
  const fit::ModelFitVerdict verdict = fit::judge_end_point(options, arrays, options.polished);
  // The summary line describes the reported point: after a polish that moved
  // it, UK-1U is the score statistic U'K^-1 U there, which is the decrease of
  // -2 ln L the verdict's Newton step predicts (the optimizer's PTG belongs to
  // the point it ended at).
  if (result.polish.on && result.polish.fx_after < result.polish.fx_before)
    result.ptg = -verdict.verdict.predicted_decrease;
  if (!verdict.verdict.converged)
    host::message(std::string(steps.title) + ": ANALYSIS " + std::to_string(analysis.number) +
                  " HAS NOT REACHED THE OPTIMUM");
  if (!verdict.verdict.held_at_bound.empty()) {
    std::string held;
    for (const fit::HeldAtBound& h : verdict.verdict.held_at_bound)
      held += " " + report::held_at_bound_text(vectors.names, h);
    host::message(std::string(steps.title) + ": ANALYSIS " + std::to_string(analysis.number) +
                  " HELD AT A BOUND:" + held);
  }

  host::message("WRITING OUTPUT...");
  report::FittedAnalysis fitted{vectors.names,         vectors.xall,         vectors.itp,
                                arrays.itp_before_fit, arrays.optimizer.se,  arrays.u,
                                arrays.optimizer.cov,  run.parameters.count, options.ivar,
                                arrays.optimizer.cc};
  fitted.not_estimable = verdict.not_estimable;
  fitted.verdict = &verdict.verdict;
  record_fit(analysis, fitted, result, values);
  record_verdict(analysis, verdict.verdict, vectors.names,
                 steps.ifun == kModel3b ? std::span<const std::string_view>(models::kConstraintLabels)
                                        : std::span<const std::string_view>());
  if (steps.ifun == kModel3b) record_model_3b(analysis, fitted, options.h);
  const std::span<double> ess = std::span(run.fit.ess).first(n);
  steps.report(units.terse, fitted, result, options, ess);
  record_report(analysis, fitted, steps.ifun == kModel3a ? ess : std::span<double>());
  if (clusters)
    add_robust_errors(steps.ifun == kModel3a ? Program::loom3a : Program::loom3b, *clusters,
                      analysis, units.terse);
  if (starts > 1) {
    report::write_optima(units.terse, starts, outcome);
    record_optima(analysis, starts, outcome);
  }
  profile_analysis(profile, run.options, {options, arrays, result.fx, verdict.verdict.converged},
                   analysis, units.terse);
}

}  // namespace

void run_analyses(Program program,
                  const JobUnits& units,
                  RunRecord& record,
                  const JobOptions& job) {
  ModelRun run(program);
  const bool model_3a = program == Program::loom3a;
  record.family_summary =
      family_summary_record(model_3a ? prepare_3a(run, units) : prepare_3b(run, units));

  io::rewind(units.job);
  advfil(units.job, model_3a ? 1 : 2);

  const ModelSteps& steps = steps_of(program);
  check_profile_names(job.profile, run.parameters.names, steps.title);
  const input::AnalysisVectors vectors{
      run.parameters.names, std::span<const double>(run.pdef).first(run.count()),
      model_3a ? input::model3a_xall() : std::span<double>(run.xall_3b),
      std::span(run.itp).first(run.count()), &run.pa_card};
  const input::AnalysisUnits cards{units.job, units.terse};
  const int values = record.data ? record.data->values : 0;
  std::optional<FamilyDiagnosticsFile> families;
  if (!job.families_file.empty()) families.emplace(job.families_file, record.files);
  // The FIDs of a pedigree's families, found at the first analysis.
  std::optional<FamilyClusters> clusters;
  bool clusters_found = false;
  for (int number = 1;; ++number) {
    // Kept from its first card on, so that a stop in the cards leaves them
    // in the record.
    AnalysisRecord& analysis = record.analyses.emplace_back();
    analysis.number = number;
    input::ModelInputStatus status;
    {
      const input::EchoedCards echo(analysis.cards);
      status = model_3a ? input::input3a(cards, vectors, run.options)
                        : read_3b(run, cards, vectors, number == 1, analysis);
    }
    if (status == input::ModelInputStatus::no_more_analyses) {
      record.analyses.pop_back();
      return;
    }
    if (!job.polish) run.options.polish = 0;
    if (job.starts > 0) run.options.nstart = job.starts;
    record_model_input(analysis, run.options, vectors.names, vectors.xall, vectors.itp,
                       run.bounds.bnd());
    record_widened_bounds(analysis, vectors.names, run.bounds.widened);
    if (status != input::ModelInputStatus::ready) {
      not_fitted(steps, analysis,
                 "\"ALL\" IS NOT DEFINED FOR LOOM-3B -- THIS AND THE FOLLOWING ANALYSES ARE NOT "
                 "FITTED",
                 "ALL is not defined for LOOM-3B: this and the following analyses are not fitted");
      return;
    }
    if (!clusters_found && record.data && record.data->counts.pedigree)
      clusters = fid_clusters(*record.data->counts.pedigree);
    clusters_found = true;
    fit_and_report(run, vectors, units, steps, analysis, values, job.profile,
                   clusters ? &*clusters : nullptr);
    if (families && analysis.fit) families->add(program, analysis, units.terse);
  }
}

}  // namespace loomkin::driver
