// The families that do not fit, per analysis: each family's values, its
// term of -2 ln L, its squared Mahalanobis distance d2 with the chi-square
// p-value (df = values), and its one-step influence on the estimates.
//
// With g_f the gradient of family f's term of -ln L at the estimates and V
// the fit's covariance matrix of the iterated parameters (the inverse of
// the Hessian H of -ln L), leaving the family out moves the estimates by
// about delta_f = V g_f (one Newton step from the estimates without the
// family's term), and the Cook-type distance is delta_f' H delta_f / p =
// g_f' V g_f / p over the p iterated parameters. Parameters held at a bound
// stay there; equated ones follow their partner; with model 3B constraints
// active, V is the covariance matrix on their tangent.
#pragma once

#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/analysis_loop.h"
#include "driver/job_files.h"
#include "driver/run_record.h"

namespace loomkin::driver {

// One family of one analysis, as the CSV file gives it.
struct FamilyDiagnostic {
  std::string id;  // as the data file has it; the family's number when unknown
  int values = 0;
  double minus_2_ln_l = 0.0;
  double d2 = 0.0;
  double p_value = 0.0;
  std::optional<double> cook;  // none without the covariance matrix
};

// What a family does to the estimates: delta_f in the order of
// analysis.parameters (NaN for parameters not iterated), and the family's
// score g_f, the gradient of its term of -ln L, in the order of the fit's
// covariance matrix (fit.vcov_parameters; empty without the matrix).
struct FamilyInfluence {
  std::span<const double> delta;
  std::span<const double> score;
};

// The diagnostics of every family of the job's families at the estimates of
// `analysis` (fitted): `visit` is called once per family, in storage order,
// with views valid only during the call.
using FamilyVisitor = std::function<void(const FamilyDiagnostic&, const FamilyInfluence&)>;
void family_diagnostics(Program program, const AnalysisRecord& analysis, const FamilyVisitor& visit);

// The lines of the terse report: the ten most influential families and
// every family beyond the Bonferroni 5% limit of d2 (p < 0.05 / families).
void write_family_summary(int unit, std::span<const FamilyDiagnostic> families, bool influence);

// The CSV file of --families: a header, then one row per family and
// analysis (columns analysis, id, values, minus_2_ln_l, d2, p_value, cook,
// then delta_<name> for every parameter of the model, empty where the
// parameter is not iterated or the covariance matrix is missing).
class FamilyDiagnosticsFile {
 public:
  // Refuses (stops the run) a name that is one of the job's four files, and
  // a file that cannot be created.
  FamilyDiagnosticsFile(std::string path, const JobFileNames& names);

  // Adds the rows of a fitted analysis and writes its lines to the terse
  // report on `terse_unit`.
  void add(Program program, const AnalysisRecord& analysis, int terse_unit);

 private:
  std::string path_;
  std::ofstream out_;
  bool header_written_ = false;
};

// The families file a host set for its runs (famdgn_); empty for none.
const std::string& host_families_file();

}  // namespace loomkin::driver
