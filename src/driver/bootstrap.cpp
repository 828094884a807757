/*
 * Runs a parametric bootstrap of one analysis. bootstrap_setup comes first: it refits the job on
 * its own data and keeps the estimates, the fitted means, variances and correlations, and the
 * family counts. run_replicate then simulates families of the same structure from that setup and
 * puts them through the same job, and summarize_bootstrap turns the converged replicates into
 * standard errors and intervals, which are written as JSON or as a table. Names, estimates,
 * standard errors, accelerations and a fitted replicate's estimates share one index over the free
 * parameters. lboot_ does the setup and a batch of replicates in one call and hands back the raw
 * estimates.
 */
#include "driver/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "driver/entry_points.h"
#include "driver/family_diagnostics.h"
#include "fit/profile_interval.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "input/parameter_tables.h"
#include "loomkin/driver.h"
#include "models/likelihood_3a.h"
#include "models/structure_simulation.h"
#include "transform/random_numbers.h"

namespace loomkin::driver {
namespace {

// The means and the variances are runs of six consecutive parameters, and the correlations a 6 by
// 6 matrix stored as 36 values.
constexpr std::size_t kVariables = 6;
// Where the means and the variances stand among each model's parameters.
constexpr std::size_t kMeans3a = 0, kVariances3a = 6;
constexpr std::size_t kMeans3b = 14, kVariances3b = 20;
// The multiple-start draws of a replicate's fit begin from this RND state,
// whatever the process ran before.
constexpr double kDrawSeed = 12345.0;

// Callers go on without a return after this, so it must never come back.
[[noreturn]] void stop_with(const std::string& message) {
  host::message(message);
  host::stop();
}

// The job file after its data description (the first "<EOF>" card).
std::string analysis_sections(const std::string& job) {
  // Lines after the marker are copied unchanged, later "<EOF>" cards included. The marker itself
  // is left out because run_replicate writes its own. Without a marker the result is empty.
  std::ifstream in(job);
  if (!in) stop_with("BOOTSTRAP: CANNOT READ THE JOB FILE " + job);
  std::string line, sections;
  bool after = false;
  while (std::getline(in, line)) {
    if (after) {
      sections += line + "\n";
      continue;
    }
    // Blanks around the marker are ignored. The npos test must come first, as substr(npos) on a
    // blank line would throw.
    const std::size_t first = line.find_first_not_of(' ');
    after = first != std::string::npos && host::trim_right(line.substr(first)) == "<EOF>";
  }
  return sections;
}

// A parameter that ended at a bound counts as free. bootstrap_acceleration and bootstrap_setup
// both select with this test, which is what keeps acceleration[k] and names[k] on the same
// parameter.
bool free_in_fit(const ParameterRecord& p) {
  return p.status == ParameterStatus::estimated || p.status == ParameterStatus::at_bound;
}

// A generator for replicate `number` under `seed`: splitmix64 of the pair.
std::uint64_t replicate_seed(std::uint64_t seed, int number) {
  // The + 1 keeps seed 0 with number 0 from starting at z = 0, which the mixing steps would leave
  // at 0. The multiplier is odd and the mixing reversible, so under one seed different numbers
  // give different generators. Overflow wraps, as intended for unsigned arithmetic.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(number) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The type-7 quantile (linear between order statistics) of sorted values.
double quantile(std::span<const double> sorted, double p) {
  // Needs at least one value and a p that is not NaN. With five values and p = 0.025, h = 4 *
  // 0.025 = 0.1, so the result lies a tenth of the way from sorted[0] to sorted[1].
  const double h = (static_cast<double>(sorted.size()) - 1.0) * std::clamp(p, 0.0, 1.0);
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // At p = 1, lo is already the last index, so hi is capped there.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// erfc keeps its precision far out in the lower tail, where one minus the upper tail would round
// to 0.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The BCa interval's level for the normal quantile `z` of a tail, or NaN
// where the acceleration makes it undefined (1 - a (z0 + z) <= 0).
double bca_level(double z0, double acceleration, double z) {
  // With acceleration 0 this is the bias-corrected level, normal_cdf(2 z0 + z). For z0 = 0.1,
  // acceleration 0.05 and z = 1.96 the denominator is 1 - 0.05 * 2.06 = 0.897, and the level is
  // normal_cdf(0.1 + 2.06 / 0.897), about 0.992 instead of 0.975.
  const double denominator = 1.0 - acceleration * (z0 + z);
  // Written as a negated comparison so that a NaN acceleration ends here too.
  if (!(denominator > 0.0)) return NAN;
  return normal_cdf(z0 + (z0 + z) / denominator);
}

}  // namespace

// Estimates the BCa acceleration of the free parameters from the families' influences u, as
// sum(u^3) / (6 sum(u^2)^1.5). Influences of 1, 1 and -2 give -6 / (6 * 6^1.5), about -0.068.
// family_diagnostics works on the families now in memory, so this has to run before another job
// reads its data.
std::vector<double> bootstrap_acceleration(Program program, const AnalysisRecord& analysis) {
  std::vector<std::size_t> free;  // of analysis.parameters
  for (std::size_t i = 0; i < analysis.parameters.size(); ++i)
    if (free_in_fit(analysis.parameters[i])) free.push_back(i);
  std::vector<double> squares(free.size(), 0.0), cubes(free.size(), 0.0);
  family_diagnostics(program, analysis,
                     [&](const FamilyDiagnostic&, const FamilyInfluence& influence) {
                       for (std::size_t k = 0; k < free.size(); ++k) {
                         // Leaving the family out moves the estimate by delta:
                         // giving it more weight, the other way.
                         const double u = -influence.delta[free[k]];
                         squares[k] += u * u;
                         cubes[k] += u * u * u;
                       }
                     });
  std::vector<double> a(free.size(), NAN);
  // A parameter that no family moves keeps NaN, and its BCa limits then come out as NaN as well.
  for (std::size_t k = 0; k < free.size(); ++k)
    if (squares[k] > 0.0) a[k] = cubes[k] / (6.0 * std::pow(squares[k], 1.5));
  return a;
}

// Recovers from a run record what is needed to repeat the run: program, file names, the -2 ln L
// values and the job options that reproduce its fits.
RecordedRun read_recorded_run(const std::string& path) {
  std::ifstream in(path);
  if (!in) stop_with("BOOTSTRAP: CANNOT READ THE RUN RECORD " + path);
  nlohmann::json r;
  try {
    r = nlohmann::json::parse(in);
    RecordedRun run;
    const std::string program = r.at("program").get<std::string>();
    if (program != "LOOM-3A" && program != "LOOM-3B") throw std::invalid_argument(program);
    run.program = program == "LOOM-3A" ? Program::loom3a : Program::loom3b;
    if (!r.at("complete").get<bool>())
      stop_with("BOOTSTRAP: THE RUN RECORD " + path + " IS OF A RUN THAT STOPPED");
    const nlohmann::json& f = r.at("files");
    run.names = {f.at("job").get<std::string>(), f.at("data").get<std::string>(),
                 f.at("terse").get<std::string>(),
                 f.at("prolix").is_null() ? std::string() : f.at("prolix").get<std::string>()};
    bool all_unpolished = true;
    std::optional<int> starts;
    bool same_starts = true;
    for (const nlohmann::json& a : r.at("analyses")) {
      const nlohmann::json& fit = a.at("fit");
      // An analysis that was not fitted still takes a place, as NaN, so that analysis n stays at
      // index n - 1.
      run.minus_2_ln_l.push_back(fit.is_null() ? NAN : fit.at("minus_2_ln_l").get<double>());
      const nlohmann::json& o = a.at("options");
      if (o.is_null()) continue;
      all_unpolished = all_unpolished && o.at("polish").get<int>() == 0;
      const int k = o.at("nstart").get<int>();
      // Stays true while the analyses seen so far agree on NSTART.
      same_starts = same_starts && (!starts || *starts == k);
      starts = k;
    }
    // Polishing is switched off for the whole job just when no recorded analysis used it. In a
    // mixed record the job's own cards decide again.
    run.options.polish = !(all_unpolished && !run.minus_2_ln_l.empty());
    // NSTART of 5 in all analyses sets starts to 5. With 5 and 3 it stays 0, which leaves the
    // choice to the cards.
    if (same_starts && starts && *starts > 1) run.options.starts = *starts;
    return run;
  } catch (const host::Stop&) {
    // Passed on as it is, so that the message about a run that stopped is not followed by the
    // general one below.
    throw;
  } catch (const std::exception&) {
    // Reached for text that is not JSON, a missing key, a value of the wrong type and the unknown
    // program name thrown above.
    stop_with("BOOTSTRAP: " + path + " IS NOT A RUN RECORD OF LOOM-3A OR LOOM-3B");
  }
}

// Fits the whole job again, since an analysis may start where the one before it ended, and
// collects what the replicates need. The reports go to the scratch directory, so names.terse and
// names.prolix are not used. `recorded`, when given, is the -2 ln L the new fit must reproduce.
BootstrapSetup bootstrap_setup(Program program,
                               const JobFileNames& names,
                               int analysis,
                               const JobOptions& options,
                               const std::filesystem::path& scratch,
                               std::optional<double> recorded) {
  BootstrapSetup s;
  s.program = program;
  s.analysis = analysis;
  s.options = options;
  // Profile intervals would otherwise be computed here and again in the replicates, which do not
  // use them.
  s.options.profile = {};
  JobOptions o = s.options;
  // The pointer goes into the local copy alone, so the options stored in the setup do not point
  // back into it.
  o.family_counts = &s.counts;
  RunRecord record;
  run_job(program,
          {names.job, names.data, (scratch / "original.txt").string(),
           (scratch / "original.plx").string()},
          record, input::FamilyCapacity::unlimited, o);
  // Analyses count from 1. The test for values below 1 comes first because the cast would turn a
  // negative number into a huge one.
  if (analysis < 1 || static_cast<std::size_t>(analysis) > record.analyses.size())
    stop_with("BOOTSTRAP: THE JOB HAS NO ANALYSIS " + std::to_string(analysis));
  const AnalysisRecord& a = record.analyses[static_cast<std::size_t>(analysis - 1)];
  if (!a.fit) stop_with("BOOTSTRAP: ANALYSIS " + std::to_string(analysis) + " WAS NOT FITTED");
  if (!a.fit->converged)
    stop_with("BOOTSTRAP: ANALYSIS " + std::to_string(analysis) + " HAS NOT REACHED THE OPTIMUM");
  s.minus_2_ln_l = a.fit->minus_2_ln_l;
  // The tolerance is relative above 1 and absolute below: a recorded 5000 may differ by 0.005, a
  // recorded 0.2 by 0.000001. The negated comparison also refuses the NaN that read_recorded_run
  // stores for an unfitted analysis.
  if (recorded &&
      !(std::abs(*recorded - s.minus_2_ln_l) <= 1e-6 * std::max(1.0, std::abs(*recorded))))
    stop_with("BOOTSTRAP: THE JOB NO LONGER GIVES ANALYSIS " + std::to_string(analysis) +
              " OF THE RECORD (-2 LN L " + std::to_string(s.minus_2_ln_l) + " INSTEAD OF " +
              std::to_string(*recorded) + ")");
  // Holds all the parameters in model order, with the starting value where there is no estimate,
  // because the slices below go by position. The lists in the setup take the free ones only.
  std::vector<double> all;
  for (const ParameterRecord& p : a.parameters) {
    all.push_back(p.estimate.value_or(p.start));
    if (!free_in_fit(p)) continue;
    s.names.push_back(p.name);
    s.estimates.push_back(all.back());
    s.standard_errors.push_back(p.standard_error);
  }
  // The family area still holds the data's families.
  s.acceleration = bootstrap_acceleration(program, a);
  const bool model_3a = program == Program::loom3a;
  const std::size_t means = model_3a ? kMeans3a : kMeans3b;
  const std::size_t variances = model_3a ? kVariances3a : kVariances3b;
  // For model 3B the means are elements 14 to 19 and the variances 20 to 25.
  s.means.assign(all.begin() + static_cast<std::ptrdiff_t>(means),
                 all.begin() + static_cast<std::ptrdiff_t>(means + kVariables));
  s.variances.assign(all.begin() + static_cast<std::ptrdiff_t>(variances),
                     all.begin() + static_cast<std::ptrdiff_t>(variances + kVariables));
  s.correlations.assign(kVariables * kVariables, 0.0);
  if (model_3a) {
    // Model 3A's correlations are computed from the full parameter vector and written straight
    // into the setup's 36 values.
    models::set_correlations_3a(all, std::span<double, 36>(s.correlations.data(), 36));
  } else {
    // Model 3B's were recorded with its fit, so this relies on the check above that the analysis
    // was fitted.
    s.correlations.assign(a.model_3b->expected_correlations.begin(),
                          a.model_3b->expected_correlations.end());
  }
  s.sections = analysis_sections(names.job);
  return s;
}

// Simulates one data set and fits it with the setup's options. The data depend on the setup, the
// seed and the number, not on which replicates ran before.
Replicate run_replicate(const BootstrapSetup& setup,
                        std::uint64_t seed,
                        int number,
                        const std::filesystem::path& scratch) {
  // The file names are the same for all replicates, so two of them must not run at once in one
  // scratch directory.
  const std::filesystem::path data = scratch / "replicate.dat";
  const std::filesystem::path job = scratch / "replicate.job";
  {
    models::SimulationRandom random(replicate_seed(seed, number));
    const models::NormalModel model{std::span<const double, 6>(setup.means.data(), 6),
                                    std::span<const double, 6>(setup.variances.data(), 6),
                                    std::span<const double, 36>(setup.correlations.data(), 36)};
    // The enclosing block closes this file, and so flushes it, before run_job reads it.
    std::ofstream out(data);
    models::simulate_with_structure(model, setup.counts, random, out);
    // The replicate's job is a new format card and the end marker, followed by the original
    // analysis sections.
    std::ofstream(job) << models::kStructuredFm << "\n<EOF>\n" << setup.sections;
  }
  double draws = kDrawSeed;
  // Has to precede run_job: the run copies the generator's state when it is set up, and draws its
  // multiple starts from that copy.
  transform::rndmiz(draws);
  Replicate r;
  r.number = number;
  JobOptions o = setup.options;
  std::vector<std::int32_t> counts;
  o.family_counts = &counts;
  RunRecord record;
  try {
    run_job(setup.program,
            {job.string(), data.string(), (scratch / "replicate.txt").string(),
             (scratch / "replicate.plx").string()},
            record, input::FamilyCapacity::unlimited, o);
  } catch (const host::Stop&) {
    // A stop ends this replicate alone. It goes back with just its number set, and the caller can
    // carry on with the next.
    return r;
  }
  // The simulation has to reproduce the family structure exactly, so a difference is a program
  // error and is thrown, not counted as a failed fit.
  if (counts != setup.counts)
    throw std::logic_error("a bootstrap replicate's families differ from the data's");
  if (static_cast<std::size_t>(setup.analysis) > record.analyses.size()) return r;
  const AnalysisRecord& a = record.analyses[static_cast<std::size_t>(setup.analysis - 1)];
  if (!a.fit) return r;
  // From here on estimates gets one entry per free parameter. The returns above leave it empty, so
  // readers must test fitted or converged before indexing it.
  r.fitted = true;
  r.converged = a.fit->converged;
  for (const std::string& name : setup.names) {
    const auto p = std::ranges::find(a.parameters, name, &ParameterRecord::name);
    // A missing estimate becomes NaN, not a gap, so that later entries keep their index.
    r.estimates.push_back(p != a.parameters.end() && p->estimate ? *p->estimate : NAN);
  }
  return r;
}

// Counts the outcomes and summarizes the free parameters one at a time over the converged
// replicates. The setup supplies the point estimate, its standard error and the acceleration.
BootstrapSummary summarize_bootstrap(const BootstrapSetup& setup,
                                     std::span<const Replicate> replicates,
                                     double level) {
  BootstrapSummary s;
  s.level = level;
  s.replicates = static_cast<int>(replicates.size());
  for (const Replicate& r : replicates) {
    if (!r.fitted)
      ++s.not_fitted;
    else if (!r.converged)
      ++s.not_converged;
    else
      ++s.converged;
  }
  // A level of 0.95 gives a tail of 0.025 and z of about 1.96.
  const double tail = 0.5 * (1.0 - level);
  const double z = fit::normal_quantile(1.0 - tail);
  for (std::size_t k = 0; k < setup.names.size(); ++k) {
    BootstrapParameter p;
    p.name = setup.names[k];
    p.estimate = setup.estimates[k];
    p.standard_error = setup.standard_errors[k];
    std::vector<double> values;
    // converged is set only on fitted replicates, so estimates[k] exists. Parameters can end up
    // with different numbers of values.
    for (const Replicate& r : replicates)
      if (r.converged && std::isfinite(r.estimates[k])) values.push_back(r.estimates[k]);
    // The variance divides by the number of values less one, so a single value is not enough.
    if (values.size() >= 2) {
      // quantile and lower_bound below both need sorted values.
      std::ranges::sort(values);
      double sum = 0.0;
      for (double v : values) sum += v;
      p.mean = sum / static_cast<double>(values.size());
      double squares = 0.0;
      for (double v : values) squares += (v - p.mean) * (v - p.mean);
      p.bootstrap_se = std::sqrt(squares / static_cast<double>(values.size() - 1));
      p.percentile_lower = quantile(values, tail);
      p.percentile_upper = quantile(values, 1.0 - tail);
      // Bias correction: z0 from the share of replicates below the estimate.
      const auto below =
          static_cast<double>(std::ranges::lower_bound(values, p.estimate) - values.begin());
      // The share is kept half a replicate away from 0 and 1, where the normal quantile is
      // infinite: with 1000 values it stays between 0.0005 and 0.9995. Values equal to the
      // estimate do not count as below it.
      const double share = std::clamp(below / static_cast<double>(values.size()),
                                      0.5 / static_cast<double>(values.size()),
                                      1.0 - 0.5 / static_cast<double>(values.size()));
      const double z0 = fit::normal_quantile(share);
      // If 530 of 1000 values lie below the estimate, z0 is about 0.075, and the 95% limits are
      // read at levels of about 0.035 and 0.983 instead of 0.025 and 0.975.
      p.bias_corrected_lower = quantile(values, normal_cdf(2.0 * z0 - z));
      p.bias_corrected_upper = quantile(values, normal_cdf(2.0 * z0 + z));
      // BCa: the levels moved further by the acceleration.
      p.z0 = z0;
      p.acceleration = setup.acceleration[k];
      const double lower = bca_level(z0, p.acceleration, -z);
      const double upper = bca_level(z0, p.acceleration, z);
      // quantile cannot take a NaN level, so an undefined one is turned into a NaN limit here.
      p.bca_lower = std::isfinite(lower) ? quantile(values, lower) : NAN;
      p.bca_upper = std::isfinite(upper) ? quantile(values, upper) : NAN;
    } else {  // nothing to summarize
      p.bootstrap_se = p.mean = p.percentile_lower = p.percentile_upper = NAN;
      p.bias_corrected_lower = p.bias_corrected_upper = NAN;
      p.z0 = p.acceleration = p.bca_lower = p.bca_upper = NAN;
    }
    s.parameters.push_back(p);
  }
  return s;
}

// Writes the summary and the single replicates as one JSON document with its keys in the order
// given here. Entry k of a replicate's estimates belongs to entry k of parameters.
std::string bootstrap_json(const BootstrapSetup& setup,
                           const BootstrapSummary& s,
                           std::span<const Replicate> replicates,
                           std::uint64_t seed) {
  using Json = nlohmann::ordered_json;
  // JSON has no NaN or infinity, so such values are written as null.
  auto finite = [](double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); };
  Json parameters = Json::array();
  for (const BootstrapParameter& p : s.parameters)
    parameters.push_back(
        {{"name", p.name},
         {"estimate", p.estimate},
         {"standard_error", p.standard_error ? Json(*p.standard_error) : Json(nullptr)},
         {"bootstrap_se", finite(p.bootstrap_se)},
         {"mean", finite(p.mean)},
         {"percentile", {finite(p.percentile_lower), finite(p.percentile_upper)}},
         {"bias_corrected", {finite(p.bias_corrected_lower), finite(p.bias_corrected_upper)}},
         {"z0", finite(p.z0)},
         {"acceleration", finite(p.acceleration)},
         {"bca", {finite(p.bca_lower), finite(p.bca_upper)}}});
  Json list = Json::array();
  for (const Replicate& r : replicates) {
    Json estimates = Json::array();
    for (double x : r.estimates) estimates.push_back(finite(x));
    // An unfitted replicate gets null, not an empty list. One that was fitted without converging
    // keeps its estimates, though the summary leaves them out.
    list.push_back({{"fitted", r.fitted},
                    {"converged", r.converged},
                    {"estimates", r.fitted ? estimates : Json(nullptr)}});
  }
  const Json document = {{"analysis", setup.analysis},
                         {"seed", seed},
                         {"level", s.level},
                         {"replicates", s.replicates},
                         {"converged", s.converged},
                         {"not_converged", s.not_converged},
                         {"not_fitted", s.not_fitted},
                         {"minus_2_ln_l", setup.minus_2_ln_l},
                         {"parameters", std::move(parameters)},
                         {"replicate_estimates", std::move(list)}};
  return document.dump(2) + "\n";
}

std::string bootstrap_table(const BootstrapSetup& setup, const BootstrapSummary& s) {
  std::ostringstream out;
  char line[200];
  std::snprintf(line, sizeof line,
                " PARAMETRIC BOOTSTRAP OF ANALYSIS %d: %d REPLICATES, %d CONVERGED, %d NOT "
                "CONVERGED AND %d NOT FITTED (LEFT OUT)\n\n",
                setup.analysis, s.replicates, s.converged, s.not_converged, s.not_fitted);
  out << line;
  std::snprintf(line, sizeof line,
                " PARAMETER     ESTIMATE         S.E.   BOOT. S.E.  PERCENTILE %4.1f%% INTERVAL"
                "       BIAS-CORRECTED INTERVAL            BCa INTERVAL  ACCELERATION\n",
                100.0 * s.level);
  out << line;
  // A value the replicates do not give is NA.
  const auto field = [](double x) {
    // The longest text %13.6G produces, such as -1.23457E-100, is 13 characters, which fits the
    // buffer with its terminating zero.
    char text[16] = "           NA";
    if (std::isfinite(x)) std::snprintf(text, sizeof text, "%13.6G", x);
    return std::string(text);
  };
  for (const BootstrapParameter& p : s.parameters) {
    char se[16] = "    NOT EST.";
    if (p.standard_error) std::snprintf(se, sizeof se, "%13.6G", *p.standard_error);
    // Names are padded to six characters. The size test keeps the unsigned subtraction from
    // wrapping for a longer name, which is printed whole.
    out << "    " << p.name << std::string(p.name.size() < 6 ? 6 - p.name.size() : 0, ' ')
        << field(p.estimate) << se << field(p.bootstrap_se) << field(p.percentile_lower)
        << field(p.percentile_upper) << field(p.bias_corrected_lower)
        << field(p.bias_corrected_upper) << field(p.bca_lower) << field(p.bca_upper)
        << field(p.acceleration) << "\n";
  }
  return out.str();
}

}  // namespace loomkin::driver

using namespace loomkin;

// Entry point for callers that pass everything by address. The caller provides room for `count`
// status values, `npar` accelerations and `count` times `npar` estimates. Since the setup runs
// again in each call, the job's own data are refitted once per call, whatever the count.
extern "C" void lboot_(const loomkin_char* jobf,
                       const loomkin_char* dataf,
                       const loomkin_char* scratchf,
                       const int32_t* program,
                       const int32_t* analysis,
                       const int32_t* ipolsh,
                       const int32_t* nstart,
                       const double* seed,
                       const int32_t* first,
                       const int32_t* count,
                       const int32_t* npar,
                       int32_t* status,
                       double* estimates,
                       double* acceleration) {
  host::exported([&] {
    if (*program != 1 && *program != 2) {
      host::message("LBOOT: PROGRAM MUST BE 1 (LOOM-3A) OR 2 (LOOM-3B)", *program);
      host::stop();
    }
    // The seed arrives as a double, and up to 2^53 whole numbers are held exactly. The negated
    // range test also rejects NaN.
    if (*first < 0 || *count < 0 || *npar < 0 || !(*seed >= 0.0 && *seed <= 0x1p53)) {
      host::message("LBOOT: FIRST, COUNT, NPAR OR SEED OUT OF RANGE");
      host::stop();
    }
    driver::JobOptions options;
    options.polish = *ipolsh != 0;
    // Zero or less leaves the number of starts to the job's cards.
    options.starts = *nstart;
    const std::filesystem::path scratch(std::string(host::terminated_text(scratchf)));
    const driver::BootstrapSetup setup =
        driver::bootstrap_setup(*program == 1 ? driver::Program::loom3a : driver::Program::loom3b,
                                {std::string(host::terminated_text(jobf)),
                                 std::string(host::terminated_text(dataf)), "", ""},
                                *analysis, options, scratch);
    const auto p = static_cast<std::size_t>(*npar);
    // Must come before the first write to the output arrays, whose size the caller derived from
    // npar.
    if (setup.names.size() != p) {
      host::message("LBOOT: NPAR IS NOT THE NUMBER OF FREE PARAMETERS", *npar);
      host::stop();
    }
    std::copy(setup.acceleration.begin(), setup.acceleration.end(), acceleration);
    // Replicates are numbered from `first`, so a call for 0 to 49 and one for 50 to 99 simulate
    // the same data as a single call for 0 to 99.
    for (int32_t i = 0; i < *count; ++i) {
      const driver::Replicate r =
          driver::run_replicate(setup, static_cast<std::uint64_t>(*seed), *first + i, scratch);
      // 2 means converged, 1 fitted but not converged, 0 not fitted.
      status[i] = r.converged ? 2 : r.fitted ? 1 : 0;
      // Estimates are stored replicate by replicate: with three free parameters, i = 2 fills
      // elements 6 to 8. Rows with status 1 hold numbers too, so the caller has to select by
      // status.
      for (std::size_t k = 0; k < p; ++k)
        estimates[static_cast<std::size_t>(i) * p + k] = r.fitted ? r.estimates[k] : NAN;
    }
  });
}
