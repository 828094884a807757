// The record of one run of an analysis program: what the terse report shows,
// as data. The run loop fills it as the job goes on; a run that stops keeps
// what was done before the stop and is marked incomplete.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/data_fingerprint.h"
#include "driver/job_files.h"
#include "fit/polish_record.h"
#include "input/analysis_options.h"
#include "input/data_reader.h"
#include "report/profile_table.h"
#include "report/report_opening.h"

namespace loomkin::driver {

// Version of the document layout (docs/run-record.schema.json): raised when
// a field changes meaning or is removed.
inline constexpr int kRunRecordVersion = 2;

inline constexpr std::size_t kRecordVariables = 6;  // PF IF PM IM PC IC
using VariableMatrix = std::array<double, kRecordVariables * kRecordVariables>;  // column-major
using VariableCounts = std::array<int, kRecordVariables * kRecordVariables>;

// The data step: the count summary of the reader and what family assembly
// stored.
struct DataRecord {
  input::DataCounts counts;
  int families = 0;
  std::int64_t values = 0;  // values stored over all families and variables
  std::optional<DataFingerprint> fingerprint;
  std::optional<IndependenceFit> independence;
};

// The family summary as merlin leaves it; the document shows the printed
// upper triangle (with the diagonal) of r and n as symmetric matrices.
struct FamilySummaryRecord {
  std::array<double, kRecordVariables> mean{};
  std::array<double, kRecordVariables> variance{};
  std::array<int, kRecordVariables> observations{};
  std::array<int, kRecordVariables> max_per_family{};
  VariableMatrix r{};
  VariableCounts n{};
};

// How a parameter left the fit (as the cards set it until fitted).
using ParameterStatus = report::FitRole;

struct ParameterRecord {
  std::string name;
  ParameterStatus status = ParameterStatus::fixed;
  std::string equal_to;                             // the partner of an equated parameter
  double start = 0.0;                               // as the initial estimates show it
  std::optional<double> estimate;                   // once fitted
  // Only where the report gives them: the U-score of an estimated parameter,
  // its standard error when the covariance matrix was obtained, the
  // effective sample size of an estimated model 3A correlation.
  std::optional<double> u_score;
  std::optional<double> standard_error;
  std::optional<double> effective_sample_size;
  // Pedigree data: the standard error robust to the clustering of the
  // nuclear families by FID, where the model's standard error is given.
  std::optional<double> se_robust;
  // The parameter's bounds in the fit.
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

enum class CovarianceStatus { not_requested, obtained, failed };

// How near the end point of a fit is to the optimum, from the exact
// gradient there.
// A parameter the data hold at one of its bounds.
struct BoundRecord {
  std::string parameter;
  std::string side;  // "lower" or "upper"
  double bound = 0.0;
};

// A model 3B constraint at the end point, as the verdict's final working set
// sees it.
struct ConstraintStatusRecord {
  int number = 0;     // 1..10, the constraint value CC(number)
  std::string label;  // what it bounds, as the model 3B page labels it
  double value = 0.0; // CC
  bool equality = false;
  bool active = false;       // in the final working set
  double multiplier = 0.0;   // of -2 ln L per unit of CC; 0 when not active
  bool binding = false;      // an active inequality with a positive multiplier
};

struct OptimalityRecord {
  double predicted_decrease = 0.0;    // of -2 ln L by a Newton step on the free directions
  double max_gradient = 0.0;          // largest projected component of dFX/dx
  double constraint_violation = 0.0;  // largest, of the constraints in force and the bounds
  bool hessian_positive_definite = false;
  std::vector<std::string> unidentified;  // parameters the data do not identify
  // Groups of them of which only a combination is identified.
  std::vector<std::vector<std::string>> combinations;
  bool saddle = false;  // negative curvature on the free directions
  std::vector<BoundRecord> held_at_bound;  // -2 ln L falls beyond their bound
  // Model 3B with its constraints in force: every one, in order.
  std::vector<ConstraintStatusRecord> constraints;
};

struct FitRecord {
  double minus_2_ln_l = 0.0;     // 2 FX as the summary line prints it
  double score_statistic = 0.0;  // UK-1U = -PTG
  double penalty = 0.0;          // FC
  int free_parameters = 0;       // estimated as the cards asked (ITP = 1 before the fit)
  int iterated_at_end = 0;       // NX: the free ones the optimizer did not set to a bound
  int values = 0;                // values of the families the likelihood is over
  int idg = 0;
  std::string message;  // without trailing blanks
  int iterations = 0;   // NIT of the last inner minimization
  int function_evaluations = 0;
  int outer_cycles = 0;
  int non_positive_definite = 0;  // families at the last evaluation of the fit
  double cpu_minutes = 0.0;       // as the report's timer read it
  CovarianceStatus covariance = CovarianceStatus::not_requested;
  // The covariance matrix of the iterated parameters (ITP = 1 after the fit),
  // in their order, row by row; empty unless it was obtained.
  std::vector<std::string> vcov_parameters;
  std::vector<double> vcov;
  // Pedigree data: the covariance matrix robust to the clustering of the
  // nuclear families by FID (the sandwich V B V), over vcov_parameters, and
  // the number of FIDs; empty without vcov.
  std::vector<double> vcov_robust;
  int robust_clusters = 0;
  fit::PolishRecord polish;
  bool converged = false;
  std::optional<OptimalityRecord> optimality;  // once the end point is judged
};

struct ConstraintRecord {
  std::string label;  // the report's label without its " =" and trailing blanks
  double value = 0.0; // the printed quantity
};

// The model 3B page: expected correlations, constraints, variance components.
struct Model3bRecord {
  VariableMatrix expected_correlations{};  // the printed upper triangle, parents' diagonal 1
  double sibling_phenotype_self_index = 0.0;
  std::vector<ConstraintRecord> constraints;
  // Children's genetic, cultural, covariance, residual, then the adults'.
  std::array<double, 8> components{};
  std::array<double, 8> component_errors{};
  // False where the report prints no standard error (N.EST), the record null.
  std::array<bool, 8> component_errors_estimated{};
  double genotype_environment_correlation = 0.0;
};

// An optimum that several starts of one analysis reached (the report's table).
struct OptimumRecord {
  double minus_2_ln_l = 0.0;
  int starts = 0;                   // how many starts ended there
  int first_start = 0;              // the first of them; 1 is the analysis' own start
  double largest_difference = 0.0;  // of a parameter at those ends from the lowest end
  int converged = 0;                // how many of those ends converged
};

// Where the fit started: the model 3B paths whose starts were fitted to the
// family summary's correlations, and the optima of several starts.
struct StartsRecord {
  std::vector<std::string> automatic;        // path names, in parameter order
  std::optional<double> correlation_misfit;  // weighted mean squared difference, when automatic
  int count = 1;                             // NSTART
  int best_start = 1;                        // the start of the fit reported
  std::vector<OptimumRecord> optima;         // the lowest first; empty for one start
};

// One profile-likelihood interval of an analysis, as the terse table shows it.
using ProfileRecord = report::ProfileRow;

// A parameter whose default bounds were widened to contain the data.
struct WidenedBoundRecord {
  std::string parameter;
  double lower = 0.0;
  double upper = 0.0;
};

struct AnalysisRecord {
  int number = 0;                  // 1-based within the program's section
  std::vector<std::string> cards;  // as echoed, without trailing blanks
  std::optional<input::AnalysisOptions> options;  // once the model input has read the cards
  std::vector<ParameterRecord> parameters;        // starting values once read
  std::vector<WidenedBoundRecord> bounds_widened;  // the job's, in parameter order
  std::optional<FitRecord> fit;                   // once the report is written
  std::optional<std::string> not_fitted;          // why an analysis read in full was not fitted
  std::optional<Model3bRecord> model_3b;
  StartsRecord starts;
  std::vector<ProfileRecord> profile;  // the intervals asked for, in parameter order
};

// The likelihood-ratio entry of a pair of converged analyses one of which
// is nested in the other: every parameter free in the restricted one is free
// in the other, every fixed value and equality of the other holds in it, and
// both are fitted under the same constraint option. `analysis` is the later
// of the two, `previous` the earlier. `statistic` = -2 ln L of the restricted
// one minus that of the other, `df` = the difference in free parameters, and
// the p-value P(chi-square(df) > statistic) is given when df > 0.
struct LikelihoodRatio {
  int analysis = 0;
  int previous = 0;
  double delta_minus_2_ln_l = 0.0;  // the later analysis minus the earlier one
  int delta_free_parameters = 0;    // the later analysis minus the earlier one
  int restricted = 0;               // the nested analysis (0: the two are the same model)
  double statistic = 0.0;
  int df = 0;
  std::optional<double> p_value;
  // When the restricted analysis fixes parameters the other estimates at
  // one of their bounds: the chi-bar-square mixture's p-value and its rule.
  std::optional<double> p_value_boundary;
  std::string boundary_rule;
};

// Why a pair of analyses has no entry.
enum class MissingRatio { not_fitted, not_nested, not_converged };

struct OmittedRatio {
  int analysis = 0;  // the later
  int previous = 0;  // the earlier
  MissingRatio reason = MissingRatio::not_nested;
};

struct LikelihoodRatioTable {
  std::vector<LikelihoodRatio> entries;
  std::vector<OmittedRatio> omitted;
};

// The free parameter (estimated or at a bound) that parameter i of the
// analysis is or follows through its chain of equalities; none for a fixed
// one, or a chain that ends at a fixed one, leaves the table or runs in a
// circle.
std::optional<std::size_t> followed_free_parameter(const AnalysisRecord& a, std::size_t i);

// Every pair of the analyses, in the order (1, 2), (1, 3), (2, 3), ...
LikelihoodRatioTable likelihood_ratios(std::span<const AnalysisRecord> analyses);

struct StopRecord {
  std::string text;    // the stop text ("" for a silent stop)
  std::string reason;  // the stop text, or the last console message of a silent stop
};

struct RunRecord {
  std::string program;  // "LOOM-3A" or "LOOM-3B"
  std::string version;  // the page header's version
  JobFileNames files;
  std::optional<DataRecord> data;
  std::optional<FamilySummaryRecord> family_summary;
  std::vector<AnalysisRecord> analyses;
  bool complete = false;
  std::optional<StopRecord> stop;
};

// The document as JSON text (docs/run-record.schema.json).
std::string run_record_json(const RunRecord& record);

}  // namespace loomkin::driver
