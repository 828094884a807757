// LOOM-3B against LOOM-3A: a path model's analysis against the saturated
// analysis of the same families (every mean, variance and correlation
// free), from their run records. The likelihood-ratio test, the residual
// correlations and the fit indices; or a refusal with its reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/data_fingerprint.h"
#include "driver/run_record.h"
#include "models/fit_indices.h"

namespace loomkin::driver {

// What the comparison reads of one analysis of a run record.
struct RecordedAnalysis {
  std::string program;  // "LOOM-3A" or "LOOM-3B"
  std::optional<DataFingerprint> fingerprint;
  std::optional<IndependenceFit> independence;
  AnalysisRecord analysis;  // the parameter table and the fit
};

// Reads analysis `number` (1-based; 0 the first) of the run record in
// `json`; none with `problem` saying why (not a run record, no such
// analysis, not fitted).
std::optional<RecordedAnalysis> read_recorded_analysis(const std::string& json,
                                                       int number,
                                                       std::string& problem);

struct ResidualCorrelation {
  std::string name;         // the model 3A parameter, R12 .. R65
  double loom_3a = 0.0;     // the saturated estimate
  double loom_3b = 0.0;     // the path model's expected value at its estimates
  double difference = 0.0;  // loom_3a - loom_3b
  // difference / sqrt(Var r_3A - J Var theta_3B J'), or where that variance
  // is not positive difference / SE(r_3A) (by_3a_se_only); none without the
  // covariance matrices.
  std::optional<double> standardized;
  bool by_3a_se_only = false;
};

struct Comparison {
  int analysis_3a = 0, analysis_3b = 0;
  int families = 0;
  double chi_square = 0.0;  // -2 ln L(3B) - (-2 ln L(3A))
  int df = 0;               // free(3A) - free(3B)
  double p_value = 0.0;     // P(chi-square(df) > chi_square)
  // When k restrictions of the 3B analysis are active at its estimates (its
  // parameters at a bound or held there, its inequality constraints in the
  // final working set of the verdict's step): the chi-bar-square mixture's
  // p-value, the rule, the parameters and the constraints (their labels).
  std::optional<double> p_value_boundary;
  std::string boundary_rule;
  std::vector<std::string> at_bound;
  std::vector<std::string> active_constraints;
  std::optional<models::Rmsea> rmsea;
  std::optional<double> cfi, tli;
  std::optional<double> srmr;
  std::vector<ResidualCorrelation> residuals;  // the correlations both analyses estimate
};

struct ComparisonOutcome {
  std::optional<Comparison> comparison;
  std::string refusal;  // why there is none
};

ComparisonOutcome compare_analyses(const RecordedAnalysis& saturated, const RecordedAnalysis& path);

// Reads the records at the two paths (analyses i and j, 0 the first of
// each) and compares them; a record that cannot be read is refused too.
ComparisonOutcome compare_record_files(const std::string& saturated,
                                       const std::string& path,
                                       int i,
                                       int j);

// Writes `text` in place of the file's contents; false when that failed.
bool write_text_file(const std::string& file, const std::string& text);

// The comparison as a report (text lines) and as a JSON document.
std::string comparison_report(const Comparison& c);
std::string comparison_json(const Comparison& c);

}  // namespace loomkin::driver
