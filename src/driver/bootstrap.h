// The parametric bootstrap of one analysis: replicate data sets drawn from
// the fitted model with the data's own family structure (each family's count
// vector: the members present and the children's phenotypes and indices),
// each fitted by the same job's analyses; bootstrap standard errors,
// percentile, bias-corrected percentile and BCa intervals. Replicate r draws from
// a generator seeded by (seed, r) alone, so the results are the same however
// the replicates are shared out among processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/analysis_loop.h"
#include "driver/job_files.h"

namespace loomkin::driver {

// What every replicate needs, from one run of the original job.
struct BootstrapSetup {
  Program program = Program::loom3a;
  int analysis = 1;                      // 1-based, within the program's section
  JobOptions options;                    // the polish and starts of the original run
  std::string sections;                  // the job file after its data description
  std::vector<double> means, variances;  // the fitted model's, per variable
  std::vector<double> correlations;      // 6 x 6, as the correlation area holds them
  std::vector<std::int32_t> counts;      // six per family
  std::vector<std::string> names;        // the analysis' free parameters
  std::vector<double> estimates;         // of the fit
  std::vector<std::optional<double>> standard_errors;
  // The BCa acceleration of each parameter from the families' influence on
  // the estimates (NaN where the fit has none: no covariance matrix, or the
  // parameter held at a bound).
  std::vector<double> acceleration;
  double minus_2_ln_l = 0.0;
};

// The acceleration of each free parameter of a fitted analysis, from the
// one-step change delta_f of its estimate when family f is left out (the
// infinitesimal jackknife): with u_f = -delta_f, a = sum u^3 / (6 (sum
// u^2)^(3/2)). Reads the family area: call it while it holds the analysis'
// families. In the order of the analysis' free parameters.
std::vector<double> bootstrap_acceleration(Program program, const AnalysisRecord& analysis);

// A run as its record (a JSON document) gives it: the program, the job's
// files, the options of the whole job (no polish, or the starts, where every
// analysis has them), and -2 ln L of each analysis (NaN where not fitted).
struct RecordedRun {
  Program program = Program::loom3a;
  JobFileNames names;
  JobOptions options;
  std::vector<double> minus_2_ln_l;
};

// Stops, naming the file, when the record cannot be read or is incomplete.
RecordedRun read_recorded_run(const std::string& path);

// Runs the original job (its reports go to `scratch`) and takes analysis
// `analysis` of its program. Stops when the analysis is missing, was not
// fitted or did not converge, or when its -2 ln L differs from `recorded`
// (when given) by more than rounding: the job or data changed since.
BootstrapSetup bootstrap_setup(Program program,
                               const JobFileNames& names,
                               int analysis,
                               const JobOptions& options,
                               const std::filesystem::path& scratch,
                               std::optional<double> recorded = std::nullopt);

struct Replicate {
  int number = 0;                 // 0-based
  bool fitted = false;            // the analysis was fitted
  bool converged = false;         // and its fit converged
  std::vector<double> estimates;  // of the setup's parameters, when fitted
};

// Draws replicate `number` under `seed`, writes it and its job to `scratch`
// and fits it; a stop of the replicate's run counts as not fitted.
Replicate run_replicate(const BootstrapSetup& setup,
                        std::uint64_t seed,
                        int number,
                        const std::filesystem::path& scratch);

struct BootstrapParameter {
  std::string name;
  double estimate = 0.0;
  std::optional<double> standard_error;  // from the information matrix
  double bootstrap_se = 0.0;             // of the converged replicates
  double mean = 0.0;
  double percentile_lower = 0.0, percentile_upper = 0.0;
  double bias_corrected_lower = 0.0, bias_corrected_upper = 0.0;
  // BCa: the bias correction z0 (from the share of replicates below the
  // estimate), the acceleration and the interval; NaN where not available
  // (no acceleration, or one so large that the adjusted level is undefined).
  double z0 = 0.0;
  double acceleration = 0.0;
  double bca_lower = 0.0, bca_upper = 0.0;
};

struct BootstrapSummary {
  int replicates = 0;
  int converged = 0;
  int not_converged = 0;  // fitted, but not converged: left out
  int not_fitted = 0;     // left out
  double level = 0.95;
  std::vector<BootstrapParameter> parameters;
};

// The summary over the converged replicates, in any order of `replicates`.
BootstrapSummary summarize_bootstrap(const BootstrapSetup& setup,
                                     std::span<const Replicate> replicates,
                                     double level);

// The summary and every replicate (its estimates, null where not fitted) as
// a JSON document.
std::string bootstrap_json(const BootstrapSetup& setup,
                           const BootstrapSummary& summary,
                           std::span<const Replicate> replicates,
                           std::uint64_t seed);

// The summary as a table for the console.
std::string bootstrap_table(const BootstrapSetup& setup, const BootstrapSummary& summary);

}  // namespace loomkin::driver
