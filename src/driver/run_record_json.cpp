// The run record as a JSON document. Keys keep the order in which they are
// written, so that the document reads like the report; numbers are written
// to the 17 significant digits that give back the same double, and a number
// that is not finite becomes null.
#include <nlohmann/json.hpp>

#include "driver/run_record.h"
#include "host/fixed_text.h"

namespace loomkin::driver {
namespace {

using Json = nlohmann::ordered_json;

// Position in this list is the index used in each per-variable array of the family summary and
// along both axes of the 6 x 6 matrices, so mean[0] belongs to PF and row 4 to PC. The names go
// out as "variables" beside those arrays; reordering them here alone would relabel the numbers
// without moving them.
constexpr std::array<const char*, kRecordVariables> kVariables{"PF", "IF", "PM", "IM", "PC", "IC"};

// This text is written into each document as the "note" of the likelihood-ratio section. It
// restates in words the rules that likelihood_ratios applies when it pairs the analyses, so a
// change to the nesting test, the sign of the differences or the boundary mixture has to be
// carried over here by hand.
constexpr const char* kLikelihoodRatioNote =
    "An entry for every pair of converged analyses of which one is nested in the other: every "
    "parameter free in the restricted one is free in the other, every fixed value and equality "
    "of the other holds in it, and both have the same constraint option (INLC). analysis is the "
    "later of the two, previous the earlier; delta_minus_2_ln_l and delta_free_parameters are "
    "the later one's values minus the earlier one's. restricted is the nested analysis (null "
    "when the two are the same model): statistic = its -2 ln L minus the other's, df = the "
    "difference in free parameters, p_value = P(chi-square(df) > statistic) when df > 0; when "
    "the restricted analysis fixes k parameters that the other estimates at one of their bounds, "
    "p_value_boundary is the p-value of the chi-bar-square mixture sum over j = 0..k of "
    "C(k, j) 2^-k chi-square(df - k + j), and boundary_rule names it. "
    "Every other pair is listed under omitted with the reason: not_fitted (an analysis was "
    "not fitted), not_nested, or not_converged (a fit has not reached its optimum).";

// An absent value keeps its key and shows as null, so a reader finds the same keys in each object.
// Both branches are wrapped in Json because the conditional operator needs one common type. As the
// library also writes NaN and infinity as null, the document does not tell an absent number from
// one that is not finite.
Json optional_number(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The upper triangle with the diagonal of a column-major 6 x 6 matrix,
// mirrored into a full symmetric matrix given row by row.
template <class T>
Json symmetric_from_upper(const std::array<T, kRecordVariables * kRecordVariables>& m) {
  Json rows = Json::array();
  for (std::size_t i = 0; i < kRecordVariables; ++i) {
    Json row = Json::array();
    for (std::size_t j = 0; j < kRecordVariables; ++j) {
      // Column-major storage puts row a, column b at b * 6 + a, and a <= b keeps the lookup in the
      // upper triangle. For i = 4, j = 1 this gives a = 1, b = 4 and m[25], the same element that
      // i = 1, j = 4 reads. The mirror element m[10] is never read, so whatever the lower triangle
      // holds has no effect.
      const std::size_t a = std::min(i, j), b = std::max(i, j);
      row.push_back(m[b * kRecordVariables + a]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Json files_json(const JobFileNames& f) {
  // The JSON library turns a braced list into an object when each element is a pair that starts
  // with a string, and into an array otherwise. The functions here rely on that, so an entry added
  // to such a list must keep the key and value form. An empty prolix name becomes null.
  return {{"job", f.job},
          {"data", f.data},
          {"terse", f.terse},
          {"prolix", f.prolix.empty() ? Json(nullptr) : Json(f.prolix)}};
}

// A pedigree's counts, and each nuclear family's FID, parents' IIDs (null
// for an unknown parent) and children's IIDs, family n at n - 1.
Json pedigree_json(const input::PedigreeSummary& p) {
  // The totals come from the stored counts and not from the length of the family list written
  // below; nothing here compares the two.
  const input::PedigreeCounts& c = p.counts;
  Json families = Json::array();
  auto iid = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
  for (std::size_t n = 0; n < p.families.size(); ++n) {
    const input::FamilyOrigin& f = p.families[n];
    families.push_back({{"id", n + 1},
                        {"fid", f.fid},
                        {"father", iid(f.father)},
                        {"mother", iid(f.mother)},
                        {"children", f.children}});
  }
  return {{"persons", c.persons},
          {"nuclear_families", c.families.nuclear_families},
          {"persons_in_several_families", c.families.persons_in_several_families},
          {"couples_without_children", c.families.couples_without_children},
          {"persons_in_no_family", c.families.persons_in_no_family},
          {"children_one_parent_unknown", c.families.children_one_parent_unknown},
          {"persons_dropped", c.persons_dropped},
          {"families", std::move(families)}};
}

Json data_json(const DataRecord& d) {
  // The object gets a name instead of being returned at once because a key may still be added
  // below. A first_not_grouped of 0 means that there is no such record and is written as null
  // rather than as a record number.
  Json data = {{"records", d.counts.records},
          {"rejected_blank_check", d.counts.blank_check},
          {"rejected_transformation", d.counts.transformation},
          {"incomplete", d.counts.incomplete},
          {"missing_fields", d.counts.missing_fields},
          {"processed", d.counts.processed},
          {"ids_not_grouped", d.counts.not_grouped},
          {"first_record_not_grouped", d.counts.first_not_grouped > 0
                                           ? Json(d.counts.first_not_grouped)
                                           : Json(nullptr)},
          {"values_equal_to_missing_code", d.counts.equal_to_missing_code},
          {"families", d.families},
          {"values", d.values},
          {"fingerprint", d.fingerprint ? Json{{"families", d.fingerprint->families},
                                               {"values", d.fingerprint->values},
                                               {"hash", d.fingerprint->hash}}
                                        : Json(nullptr)},
          {"independence", d.independence
                               ? Json{{"minus_2_ln_l", d.independence->minus_2_ln_l},
                                      {"free_parameters", d.independence->free_parameters}}
                               : Json(nullptr)}};
  // Unlike fingerprint and independence, which are null when absent, this key is left out
  // altogether without pedigree data. Readers must test for the key itself. Being added last, it
  // also comes last in the ordered object.
  if (d.counts.pedigree) data["pedigree"] = pedigree_json(*d.counts.pedigree);
  return data;
}

// The means, variances and counts are written as stored, while r and n pass through the mirroring,
// since only their upper triangles are meant to be shown.
Json family_summary_json(const FamilySummaryRecord& s) {
  return {{"variables", kVariables},
          {"mean", s.mean},
          {"variance", s.variance},
          {"observations", s.observations},
          {"max_per_family", s.max_per_family},
          {"correlations", symmetric_from_upper(s.r)},
          {"sample_sizes", symmetric_from_upper(s.n)}};
}

// The inlc value written here is the one that the nesting test compares: two analyses that differ
// in it are listed as not_nested however alike their parameters are.
Json options_json(const input::AnalysisOptions& o) {
  return {{"h", o.h},           {"tol", o.tol},     {"trupb", o.trupb},
          {"inlc", o.inlc},     {"ivar", o.ivar},   {"iverb", o.iverb},
          {"polish", o.polish}, {"start", o.start}, {"nstart", o.nstart},
          {"profile", o.profile}, {"level", o.level}};
}

// These strings are part of the document's format, and equated is spelled "equal" there. The
// switch has no default label, so a compiler that checks switches over enums can point out an
// enumerator added later; the return after it serves only a value outside the enumeration.
const char* status_name(ParameterStatus status) {
  switch (status) {
    case ParameterStatus::estimated:
      return "estimated";
    case ParameterStatus::fixed:
      return "fixed";
    case ParameterStatus::equated:
      return "equal";
    case ParameterStatus::at_bound:
      return "at_bound";
  }
  return "fixed";
}

// The name written here explains a null vcov in the same fit: the matrix was either not asked for
// or could not be obtained. A value outside the enumeration reads as "failed", so it never claims
// a matrix.
const char* covariance_name(CovarianceStatus status) {
  switch (status) {
    case CovarianceStatus::not_requested:
      return "not_requested";
    case CovarianceStatus::obtained:
      return "obtained";
    case CovarianceStatus::failed:
      return "failed";
  }
  return "failed";
}

// Before a fit, estimate and the statistics after it are null while start already holds a number.
// The bounds lower and upper of the record are not written with the parameter; only those that
// were widened appear, under the analysis' bounds_widened.
Json parameter_json(const ParameterRecord& p) {
  return {{"name", std::string(host::trim_right(p.name))},
          {"status", status_name(p.status)},
          {"equal_to", p.equal_to.empty() ? Json(nullptr) : Json(p.equal_to)},
          {"start", p.start},
          {"estimate", optional_number(p.estimate)},
          {"u_score", optional_number(p.u_score)},
          {"standard_error", optional_number(p.standard_error)},
          {"effective_sample_size", optional_number(p.effective_sample_size)},
          {"se_robust", optional_number(p.se_robust)}};
}

Json optimality_json(const OptimalityRecord& o) {
  // Starting from an explicit array matters when nothing is appended: a default-constructed Json
  // is null, so an empty list would be written as null instead of []. The other lists in this
  // document start the same way.
  Json held = Json::array();
  for (const BoundRecord& b : o.held_at_bound)
    held.push_back({{"parameter", b.parameter}, {"side", b.side}, {"bound", b.bound}});
  Json constraints = Json::array();
  for (const ConstraintStatusRecord& c : o.constraints)
    constraints.push_back({{"number", c.number},
                           {"label", c.label},
                           {"value", c.value},
                           {"kind", c.equality ? "equality" : "inequality"},
                           {"active", c.active},
                           {"multiplier", c.multiplier},
                           {"binding", c.binding}});
  return {{"predicted_decrease", o.predicted_decrease},
          {"max_gradient", o.max_gradient},
          {"constraint_violation", o.constraint_violation},
          {"hessian_positive_definite", o.hessian_positive_definite},
          {"unidentified", o.unidentified},
          {"combinations", o.combinations},
          {"saddle", o.saddle},
          {"held_at_bound", held},
          {"constraints", constraints}};
}

Json polish_json(const fit::PolishRecord& p) {
  return {{"on", p.on},
          {"fx_before", p.fx_before},
          {"fx_after", p.fx_after},
          {"steps", p.steps},
          {"evaluations", p.evaluations},
          {"no_value_at_start", p.no_value_at_start}};
}

// A covariance matrix over the fit's iterated parameters as their names and
// its rows; null when the fit has none.
Json vcov_json(const FitRecord& f, const std::vector<double>& matrix) {
  const std::size_t n = f.vcov_parameters.size();
  // The test for n = 0 is needed besides the size test, because an empty matrix has 0 = 0 * 0
  // elements and would pass as a matrix without rows. The size test also keeps the iterator ranges
  // below inside the vector: with n = 3, row r = 1 copies elements 3 to 5, which exist only if all
  // 9 are there.
  if (n == 0 || matrix.size() != n * n) return nullptr;
  Json rows = Json::array();
  for (std::size_t r = 0; r < n; ++r)
    rows.push_back(std::vector<double>(matrix.begin() + static_cast<std::ptrdiff_t>(r * n),
                                       matrix.begin() + static_cast<std::ptrdiff_t>((r + 1) * n)));
  return {{"parameters", f.vcov_parameters}, {"matrix", std::move(rows)}};
}

// The sandwich of pedigree data, with the number of FIDs it is over.
Json vcov_robust_json(const FitRecord& f) {
  // The robust matrix shares the parameter names of the model's covariance matrix. If it was not
  // computed it is empty, its size differs from n * n, and the result is null.
  Json robust = vcov_json(f, f.vcov_robust);
  // Indexing a null Json by a key would turn it into an object, so without this test a fit that
  // has no robust matrix would show an object holding nothing but clusters.
  if (!robust.is_null()) robust["clusters"] = f.robust_clusters;
  return robust;
}

// Matrices and optimality that were not obtained are null, whereas polish is written for each fit,
// whatever its on flag says.
Json fit_json(const FitRecord& f) {
  return {{"minus_2_ln_l", f.minus_2_ln_l},
          {"free_parameters", f.free_parameters},
          {"iterated_at_end", f.iterated_at_end},
          {"values", f.values},
          {"score_statistic", f.score_statistic},
          {"penalty", f.penalty},
          {"idg", f.idg},
          {"message", f.message},
          {"iterations", f.iterations},
          {"function_evaluations", f.function_evaluations},
          {"outer_cycles", f.outer_cycles},
          {"non_positive_definite", f.non_positive_definite},
          {"cpu_minutes", f.cpu_minutes},
          {"covariance", covariance_name(f.covariance)},
          {"vcov", vcov_json(f, f.vcov)},
          {"vcov_robust", vcov_robust_json(f)},
          {"polish", polish_json(f.polish)},
          {"converged", f.converged},
          {"optimality", f.optimality ? optimality_json(*f.optimality) : Json(nullptr)}};
}

Json model_3b_json(const Model3bRecord& m) {
  // The order must match the layout of components and component_errors: elements 0 to 3 are the
  // children's and 4 to 7 the adults'. For k = 1, "cultural" takes components[1] for the children
  // and components[5] for the adults.
  constexpr std::array<const char*, 4> kSources{"genetic", "cultural", "covariance", "residual"};
  Json components = Json::array();
  // The flag decides, not the number: where no standard error was estimated, the stored element
  // may still be its initial 0.0, which would read as an exact estimate.
  auto error = [&m](std::size_t k) {
    return m.component_errors_estimated[k] ? Json(m.component_errors[k]) : Json(nullptr);
  };
  for (std::size_t k = 0; k < kSources.size(); ++k)
    components.push_back({{"source", kSources[k]},
                          {"children", m.components[k]},
                          {"children_se", error(k)},
                          {"adults", m.components[k + 4]},
                          {"adults_se", error(k + 4)}});
  // These are the quantities printed on the model 3B page, by label. The constraints under
  // optimality are a separate list, with the multipliers and the working set at the end point.
  Json constraints = Json::array();
  for (const ConstraintRecord& c : m.constraints)
    constraints.push_back({{"label", c.label}, {"value", c.value}});
  return {{"expected_correlations", symmetric_from_upper(m.expected_correlations)},
          {"sibling_phenotype_self_index", m.sibling_phenotype_self_index},
          {"variance_components", std::move(components)},
          {"genotype_environment_correlation", m.genotype_environment_correlation},
          {"constraints", std::move(constraints)}};
}

// This object is written for an analysis that was not fitted as well, and then shows whatever the
// record holds, by default a count of 1 and a best_start of 1. With a single start optima is an
// empty list.
Json starts_json(const StartsRecord& s) {
  Json optima = Json::array();
  for (const OptimumRecord& o : s.optima)
    optima.push_back({{"minus_2_ln_l", o.minus_2_ln_l},
                      {"starts", o.starts},
                      {"first_start", o.first_start},
                      {"largest_difference", o.largest_difference},
                      {"converged", o.converged}});
  return {{"automatic", s.automatic},
          {"correlation_misfit", optional_number(s.correlation_misfit)},
          {"count", s.count},
          {"best_start", s.best_start},
          {"optima", std::move(optima)}};
}

Json profile_json(const std::vector<ProfileRecord>& profile) {
  Json list = Json::array();
  // An empty reason means that there is none to give and becomes null. The statuses are written as
  // they are, so a limit that is null still comes with its status.
  auto reason = [](const std::string& r) { return r.empty() ? Json(nullptr) : Json(r); };
  for (const ProfileRecord& p : profile)
    list.push_back({{"parameter", p.parameter},
                    {"level", p.level},
                    {"estimate", p.estimate},
                    {"standard_error", optional_number(p.standard_error)},
                    {"lower", optional_number(p.lower)},
                    {"upper", optional_number(p.upper)},
                    {"lower_status", p.lower_status},
                    {"upper_status", p.upper_status},
                    {"lower_reason", reason(p.lower_reason)},
                    {"upper_reason", reason(p.upper_reason)}});
  return list;
}

// The key fitted follows from the presence of the fit record, while not_fitted carries the stored
// reason. Both can be without content: an analysis under way when the run stopped may have fitted
// false and not_fitted null, with its cards and starting values still shown.
Json analysis_json(const AnalysisRecord& a) {
  Json parameters = Json::array();
  for (const ParameterRecord& p : a.parameters) parameters.push_back(parameter_json(p));
  Json widened = Json::array();
  for (const WidenedBoundRecord& w : a.bounds_widened)
    widened.push_back({{"parameter", w.parameter}, {"lower", w.lower}, {"upper", w.upper}});
  return {{"number", a.number},
          {"cards", a.cards},
          {"options", a.options ? options_json(*a.options) : Json(nullptr)},
          {"fitted", a.fit.has_value()},
          {"not_fitted", a.not_fitted ? Json(*a.not_fitted) : Json(nullptr)},
          {"parameters", std::move(parameters)},
          {"bounds_widened", std::move(widened)},
          {"fit", a.fit ? fit_json(*a.fit) : Json(nullptr)},
          {"model_3b", a.model_3b ? model_3b_json(*a.model_3b) : Json(nullptr)},
          {"starts", starts_json(a.starts)},
          {"profile", profile_json(a.profile)}};
}

const char* missing_name(MissingRatio reason) {
  switch (reason) {
    case MissingRatio::not_fitted:
      return "not_fitted";
    case MissingRatio::not_nested:
      return "not_nested";
    case MissingRatio::not_converged:
      return "not_converged";
  }
  return "not_nested";
}

Json likelihood_ratios_json(std::span<const AnalysisRecord> analyses) {
  // The table is worked out from the analyses each time the document is written and is not kept in
  // the run record. Each pair ends up in exactly one of the two lists, so three analyses give
  // three items in all, and a single analysis leaves both lists empty.
  const LikelihoodRatioTable table = likelihood_ratios(analyses);
  Json entries = Json::array();
  // A restricted of 0 marks two analyses that are the same model and becomes null; df is then 0
  // and both p-values are null. As an example of the boundary value, df = 2 with k = 1 parameter
  // fixed at a bound weighs chi-square(1) and chi-square(2) by one half each.
  for (const LikelihoodRatio& e : table.entries)
    entries.push_back({{"analysis", e.analysis},
                       {"previous", e.previous},
                       {"delta_minus_2_ln_l", e.delta_minus_2_ln_l},
                       {"delta_free_parameters", e.delta_free_parameters},
                       {"restricted", e.restricted == 0 ? Json(nullptr) : Json(e.restricted)},
                       {"statistic", e.statistic},
                       {"df", e.df},
                       {"p_value", optional_number(e.p_value)},
                       {"p_value_boundary", optional_number(e.p_value_boundary)},
                       {"boundary_rule",
                        e.boundary_rule.empty() ? Json(nullptr) : Json(e.boundary_rule)}});
  Json omitted = Json::array();
  // A pair has one reason even if several apply, the first in the order not fitted, not nested,
  // not converged. Two analyses that are not nested and of which one has not converged are
  // therefore listed as not_nested.
  for (const OmittedRatio& o : table.omitted)
    omitted.push_back(
        {{"analysis", o.analysis}, {"previous", o.previous}, {"reason", missing_name(o.reason)}});
  return {{"note", kLikelihoodRatioNote},
          {"entries", std::move(entries)},
          {"omitted", std::move(omitted)}};
}

}  // namespace

// The whole document is built in memory and returned as one string; writing it to a file is left
// to the caller. A run that stopped early gives the same top-level keys as a complete one, with
// null for the steps it did not reach and the analyses recorded so far. The text is indented by
// two blanks, keeps characters outside ASCII as UTF-8 and ends with a newline.
std::string run_record_json(const RunRecord& r) {
  Json analyses = Json::array();
  for (const AnalysisRecord& a : r.analyses) analyses.push_back(analysis_json(a));
  Json document = {
      {"format", "loomkin-run-record"},
      {"schema_version", kRunRecordVersion},
      {"loomkin_version", LOOMKIN_VERSION},
      {"program", r.program},
      {"program_version", r.version},
      {"files", files_json(r.files)},
      {"complete", r.complete},
      {"stop", r.stop ? Json{{"text", r.stop->text}, {"reason", r.stop->reason}} : Json(nullptr)},
      {"data", r.data ? data_json(*r.data) : Json(nullptr)},
      {"family_summary", r.family_summary ? family_summary_json(*r.family_summary) : Json(nullptr)},
      {"analyses", std::move(analyses)},
      {"likelihood_ratio_tests", likelihood_ratios_json(r.analyses)}};
  // Invalid UTF-8 in a card or a file name is replaced rather than refused.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace loomkin::driver
