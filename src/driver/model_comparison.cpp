/*
 * Tests a path model's fit against a saturated fit of the same data, both read back from JSON run
 * records. Each record is parsed into an analysis that is known to be fitted, then the pair is
 * checked for program, data, convergence and nesting before anything is computed. The chi-square
 * and its degrees of freedom come first, because the boundary p-value and the fit indices are
 * derived from them; the residual correlations need the estimates and covariance matrices instead.
 * Unsuitable input comes back as a text in place of a result. The report and JSON writers only
 * format the finished comparison.
 */
#include "driver/model_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "models/chi_square.h"
#include "models/model_point.h"

namespace loomkin::driver {
namespace {

using Json = nlohmann::ordered_json;

// Both constants are 12 because the moments fill positions 0 to 11 and the correlations follow at
// 12 to 29.
constexpr std::size_t kFirstCorrelation3a = 12;  // R12 in the model 3A vector
constexpr std::size_t kMoments = 12;             // the means and variances

std::optional<ParameterStatus> status_named(const std::string& s) {
  if (s == "estimated") return ParameterStatus::estimated;
  if (s == "fixed") return ParameterStatus::fixed;
  if (s == "equal") return ParameterStatus::equated;
  if (s == "at_bound") return ParameterStatus::at_bound;
  return std::nullopt;
}

std::optional<double> number_or_none(const Json& j) {
  return j.is_number() ? std::optional<double>(j.get<double>()) : std::nullopt;
}

// at() throws when a key is absent, which read_recorded_analysis turns into a problem text;
// value() is used for the keys a record may lack.
AnalysisRecord analysis_of(const Json& a) {
  AnalysisRecord r;
  r.number = a.at("number").get<int>();
  for (const Json& p : a.at("parameters")) {
    ParameterRecord& q = r.parameters.emplace_back();
    q.name = p.at("name").get<std::string>();
    // An unknown status word is read as fixed, so not_saturated refuses a correlation that carries
    // one instead of taking it as free.
    q.status = status_named(p.at("status").get<std::string>()).value_or(ParameterStatus::fixed);
    if (p.at("equal_to").is_string()) q.equal_to = p.at("equal_to").get<std::string>();
    q.start = p.at("start").get<double>();
    q.estimate = number_or_none(p.at("estimate"));
    q.standard_error = number_or_none(p.at("standard_error"));
  }
  const Json& f = a.at("fit");
  // An analysis that was not fitted keeps its parameters and has no fit; the caller refuses it.
  if (f.is_null()) return r;
  FitRecord& fit = r.fit.emplace();
  fit.minus_2_ln_l = f.at("minus_2_ln_l").get<double>();
  fit.free_parameters = f.at("free_parameters").get<int>();
  fit.converged = f.at("converged").get<bool>();
  // Without this object the record is still accepted, and add_boundary_rule then knows only the
  // bounds given by parameter status.
  const Json optimality = f.value("optimality", Json());
  if (optimality.is_object()) {
    OptimalityRecord& o = fit.optimality.emplace();
    for (const Json& b : optimality.value("held_at_bound", Json::array()))
      o.held_at_bound.push_back({b.at("parameter").get<std::string>(),
                                 b.at("side").get<std::string>(), b.at("bound").get<double>()});
    for (const Json& c : optimality.value("constraints", Json::array()))
      o.constraints.push_back({c.at("number").get<int>(), c.at("label").get<std::string>(),
                               c.at("value").get<double>(), c.at("kind") == "equality",
                               c.at("active").get<bool>(), c.at("multiplier").get<double>(),
                               c.at("binding").get<bool>()});
  }
  const Json& vcov = f.at("vcov");
  if (vcov.is_object()) {
    fit.vcov_parameters = vcov.at("parameters").get<std::vector<std::string>>();
    // Flattened row by row: with n names in vcov_parameters, element (r, c) is at r * n + c, which
    // add_residuals relies on.
    for (const Json& row : vcov.at("matrix"))
      for (const Json& x : row) fit.vcov.push_back(x.get<double>());
  }
  return r;
}

}  // namespace

std::optional<RecordedAnalysis> read_recorded_analysis(const std::string& json,
                                                       int number,
                                                       std::string& problem) {
  // Syntax errors, absent keys and wrong types all throw classes derived from json::exception, so
  // the one handler below covers the parsing and every read.
  try {
    const Json doc = Json::parse(json);
    if (doc.value("format", "") != "loomkin-run-record") {
      problem = "not a loomkin run record";
      return std::nullopt;
    }
    RecordedAnalysis r;
    r.program = doc.at("program").get<std::string>();
    const Json& data = doc.at("data");
    // A record without a fingerprint is read all the same; compare_analyses refuses it later. A
    // missing independence fit costs only CFI and TLI.
    if (data.is_object() && data.contains("fingerprint") && data["fingerprint"].is_object()) {
      const Json& f = data["fingerprint"];
      r.fingerprint =
          DataFingerprint{f.at("families").get<std::int64_t>(), f.at("values").get<std::int64_t>(),
                          f.at("hash").get<std::string>()};
    }
    if (data.is_object() && data.contains("independence") && data["independence"].is_object())
      r.independence = IndependenceFit{data["independence"].at("minus_2_ln_l").get<double>(),
                                       data["independence"].at("free_parameters").get<int>()};
    const Json& analyses = doc.at("analyses");
    // Analyses are numbered from 1: 3 gives index 2, and zero or a negative number gives the
    // first. The size test below also catches a record with no analyses.
    const std::size_t at = number <= 0 ? 0 : static_cast<std::size_t>(number - 1);
    if (at >= analyses.size()) {
      problem = "the record has no analysis " + std::to_string(at + 1);
      return std::nullopt;
    }
    r.analysis = analysis_of(analyses[at]);
    // Later code dereferences analysis.fit without a test and depends on this refusal.
    if (!r.analysis.fit) {
      problem = "analysis " + std::to_string(at + 1) + " of the record was not fitted";
      return std::nullopt;
    }
    return r;
  } catch (const nlohmann::json::exception& e) {
    problem = std::string("not a readable run record: ") + e.what();
    return std::nullopt;
  }
}

namespace {

std::ptrdiff_t index_named(const AnalysisRecord& a, const std::string& name) {
  for (std::size_t i = 0; i < a.parameters.size(); ++i)
    if (a.parameters[i].name == name) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// A parameter at a bound counts as free: the bound is where its estimate ended, not a restriction
// that the model imposes.
bool free_status(ParameterStatus s) {
  return s == ParameterStatus::estimated || s == ParameterStatus::at_bound;
}

// Why the model 3A analysis is not the saturated model for the model 3B
// analysis' means and variances; empty when it is.
std::string not_saturated(const AnalysisRecord& a, const AnalysisRecord& b) {
  if (a.parameters.size() != kFirstCorrelation3a + 18)
    return "the LOOM-3A record has no 30 parameters";
  // All 18 correlations must be free. Even one equated to another would make the model 3A fit a
  // restricted one, and the chi-square would no longer measure the whole misfit of the path model.
  for (std::size_t i = kFirstCorrelation3a; i < a.parameters.size(); ++i)
    if (!free_status(a.parameters[i].status))
      return "the LOOM-3A analysis does not estimate " + a.parameters[i].name +
             " freely: it is not the saturated model";
  for (std::size_t i = 0; i < kMoments; ++i) {
    const ParameterRecord& p = a.parameters[i];
    if (free_status(p.status)) continue;
    const std::ptrdiff_t j = index_named(b, p.name);
    if (j < 0) return "the LOOM-3B record has no parameter " + p.name;
    const ParameterRecord& q = b.parameters[static_cast<std::size_t>(j)];
    // A moment restricted in 3A must carry the same restriction in 3B, or the models are not
    // nested. Fixed values are compared exactly and equated ones by partner name: a mean fixed at
    // 0 in 3A but estimated in 3B is refused. A moment that is free in 3A passes whatever 3B does
    // with it.
    const bool same =
        p.status == q.status &&
        (p.status == ParameterStatus::fixed ? p.estimate == q.estimate : p.equal_to == q.equal_to);
    if (!same)
      return "the LOOM-3A analysis restricts " + p.name +
             " where the LOOM-3B analysis does not in the same way: it is not the saturated model "
             "for the LOOM-3B's means and variances";
  }
  return {};
}

// Keeps the record's parameter order, which the model point functions index by. A parameter
// without an estimate contributes its start value, so that no position is missing.
std::vector<double> estimates(const AnalysisRecord& a) {
  std::vector<double> x;
  for (const ParameterRecord& p : a.parameters) x.push_back(p.estimate.value_or(p.start));
  return x;
}

// The column of the covariance matrix that parameter i moves with; -1 for none.
std::ptrdiff_t vcov_column(const AnalysisRecord& a, std::size_t i) {
  const std::optional<std::size_t> partner = followed_free_parameter(a, i);
  if (!partner) return -1;
  const auto& names = a.fit->vcov_parameters;
  const auto at = std::find(names.begin(), names.end(), a.parameters[*partner].name);
  return at == names.end() ? -1 : at - names.begin();
}

// The cell of the correlation matrix model 3A parameter i fills.
int cell_of(const models::ModelPoint& point3a, std::size_t i) {
  // Takes the first of the 36 correlation coordinates that has a nonzero derivative by parameter
  // i. This finds the right cell because a model 3A correlation is itself one of the expected
  // correlations.
  for (int c = 0; c < 36; ++c)
    if (point3a.derivatives[i][models::kFirstCorrelationCoordinate + c] != 0.0) return c;
  return -1;
}

void add_residuals(const AnalysisRecord& a, const AnalysisRecord& b, Comparison& c) {
  const std::vector<double> xa = estimates(a), xb = estimates(b);
  const models::ModelPoint pa = models::model_point_3a(xa);
  const models::ModelPoint pb = models::model_point_3b(xb);
  const std::size_t nb = b.fit->vcov_parameters.size();
  double squares = 0.0;
  for (std::size_t i = kFirstCorrelation3a; i < a.parameters.size(); ++i) {
    // Correlations at a bound get no row and do not enter the SRMR, whose divisor is the number of
    // rows.
    if (a.parameters[i].status != ParameterStatus::estimated) continue;
    const int cell = cell_of(pa, i);
    ResidualCorrelation r;
    r.name = a.parameters[i].name;
    r.loom_3a = xa[i];
    // The path model has no parameter for this correlation, so its expected value is read from the
    // same cell of its own model point.
    r.loom_3b = pb.values[models::kFirstCorrelationCoordinate + cell];
    r.difference = r.loom_3a - r.loom_3b;
    squares += r.difference * r.difference;
    const std::ptrdiff_t col_a = vcov_column(a, i);
    if (col_a >= 0) {
      const std::size_t na = a.fit->vcov_parameters.size();
      // Diagonal element of the flattened matrix: col * (na + 1) equals col * na + col, so column
      // 12 of 30 is element 372.
      const double var_a = a.fit->vcov[static_cast<std::size_t>(col_a) * (na + 1)];
      // J Var(theta_3B) J' with J the derivatives of the expected correlation
      // by the iterated 3B parameters.
      std::vector<double> j(nb, 0.0);
      // Equated parameters share their partner's column, so their derivatives add up by the chain
      // rule: 0.3 and 0.2 on one column give 0.5. Parameters without a column do not vary and add
      // nothing.
      for (std::size_t k = 0; k < b.parameters.size(); ++k) {
        const std::ptrdiff_t col = vcov_column(b, k);
        if (col >= 0)
          j[static_cast<std::size_t>(col)] +=
              pb.derivatives[k][models::kFirstCorrelationCoordinate + cell];
      }
      double explained = 0.0;
      for (std::size_t r1 = 0; r1 < nb; ++r1)
        for (std::size_t r2 = 0; r2 < nb; ++r2)
          explained += j[r1] * b.fit->vcov[r1 * nb + r2] * j[r2];
      // For nested models with an efficient restricted estimate, the variance of the difference is
      // the difference of the variances. With var_a = 0.0025 and explained = 0.0009 it is 0.0016,
      // so a difference of 0.06 gives 0.06 / 0.04 = 1.5.
      const double variance = var_a - explained;
      if (variance > 0.0) {
        r.standardized = r.difference / std::sqrt(variance);
      } else if (var_a > 0.0) {
        // The subtraction can come out at zero or below, where no root can be used. The model 3A
        // standard error then stands in and the row is flagged; if that variance is not positive
        // either, the value stays empty.
        r.standardized = r.difference / std::sqrt(var_a);
        r.by_3a_se_only = true;
      }
    }
    c.residuals.push_back(r);
  }
  // Root of the mean square: differences of 0.03 and 0.04 give sqrt(0.0025 / 2), about 0.035. With
  // no rows it stays unset, which avoids dividing by zero.
  if (!c.residuals.empty()) c.srmr = std::sqrt(squares / static_cast<double>(c.residuals.size()));
}

// The restrictions of the path model active at its estimates: its
// parameters at a bound (set there by the optimizer, or held there by the
// data as the verdict finds: the polish frees the former) and its
// inequality constraints in the verdict's final working set. Each is
// one-sided, so the statistic follows the chi-bar-square mixture of
// chi-square(df + j), j = 0..k; the weights C(k, j) 2^-k are those of k
// independent restrictions (exact for k = 1).
void add_boundary_rule(const AnalysisRecord& b, Comparison& c) {
  const std::optional<OptimalityRecord>& o = b.fit->optimality;
  for (const ParameterRecord& p : b.parameters) {
    // The two sources can name the same parameter. Looping over the parameters lists each at most
    // once, so it is not counted twice in k.
    const bool held = o && std::ranges::any_of(o->held_at_bound, [&](const BoundRecord& r) {
                        return r.parameter == p.name;
                      });
    if (p.status == ParameterStatus::at_bound || held) c.at_bound.push_back(p.name);
  }
  // Equality constraints are left out: they hold on both sides and so do not belong in a mixture
  // for one-sided restrictions.
  if (o)
    for (const ConstraintStatusRecord& r : o->constraints)
      if (r.active && !r.equality) c.active_constraints.push_back(r.label);
  const std::size_t bounds = c.at_bound.size(), constraints = c.active_constraints.size();
  const int k = static_cast<int>(bounds + constraints);
  // With nothing active the ordinary p-value stands, and the empty p_value_boundary keeps the
  // boundary line out of the report.
  if (k == 0) return;
  // For df = 5 and k = 2 the tail probabilities of chi-square with 5, 6 and 7 degrees of freedom
  // are weighted 1/4, 1/2 and 1/4.
  c.p_value_boundary = models::chi_bar_square_survival(c.chi_square, c.df, k);
  std::string active;
  if (bounds > 0) active = std::to_string(bounds) + " LOOM-3B parameter(s) at a bound";
  if (constraints > 0)
    active += (active.empty() ? "" : " and ") + std::to_string(constraints) +
              " LOOM-3B inequality constraint(s) active";
  c.boundary_rule = "chi-bar-square: " + active + ", sum over j = 0.." + std::to_string(k) +
                    " of C(" + std::to_string(k) + ", j) 2^-" + std::to_string(k) +
                    " chi-square(" + std::to_string(c.df) + " + j)";
  if (k > 1)
    c.boundary_rule += " (the weights of independent restrictions: an approximation where their "
                       "estimates are correlated)";
}

}  // namespace

// The order of the arguments matters: the saturated record comes first. Both must come from
// read_recorded_analysis or otherwise hold a fit, since the fits are dereferenced without a test.
ComparisonOutcome compare_analyses(const RecordedAnalysis& sat, const RecordedAnalysis& path) {
  ComparisonOutcome out;
  auto refuse = [&](std::string why) {
    out.refusal = std::move(why);
    return out;
  };
  if (sat.program != "LOOM-3A")
    return refuse("the first record is not of LOOM-3A but " + sat.program);
  if (path.program != "LOOM-3B")
    return refuse("the second record is not of LOOM-3B but " + path.program);
  if (!sat.fingerprint || !path.fingerprint)
    return refuse("a record has no fingerprint of its data (written by an earlier version)");
  // A difference of two -2 ln L values is a test statistic only when both were computed from the
  // same data.
  if (!(*sat.fingerprint == *path.fingerprint))
    return refuse("the records are of different data: " +
                  std::to_string(sat.fingerprint->families) + " families, " +
                  std::to_string(sat.fingerprint->values) + " values, " + sat.fingerprint->hash +
                  " against " + std::to_string(path.fingerprint->families) + " families, " +
                  std::to_string(path.fingerprint->values) + " values, " + path.fingerprint->hash);
  const AnalysisRecord& a = sat.analysis;
  const AnalysisRecord& b = path.analysis;
  // The likelihood ratio compares two maxima, so a fit that stopped short of its own would distort
  // the statistic.
  if (!a.fit->converged)
    return refuse("LOOM-3A analysis " + std::to_string(a.number) + " has not converged");
  if (!b.fit->converged)
    return refuse("LOOM-3B analysis " + std::to_string(b.number) + " has not converged");
  if (const std::string why = not_saturated(a, b); !why.empty()) return refuse(why);

  Comparison& c = out.comparison.emplace();
  c.analysis_3a = a.number;
  c.analysis_3b = b.number;
  c.families = static_cast<int>(sat.fingerprint->families);
  // The restricted model fits no better, so its -2 ln L is the larger: 4218.2 against 4210.5 gives
  // 7.7. With 30 and 25 free parameters the degrees of freedom are 5.
  c.chi_square = b.fit->minus_2_ln_l - a.fit->minus_2_ln_l;
  c.df = a.fit->free_parameters - b.fit->free_parameters;
  if (c.df < 1) {
    // The comparison was already created above; it is removed so that a refused outcome carries
    // only its reason.
    out.comparison.reset();
    return refuse(
        "the LOOM-3B analysis has as many free parameters as the LOOM-3A one: no degrees of "
        "freedom");
  }
  c.p_value = models::chi_square_survival(c.chi_square, c.df);
  // Reads c.chi_square and c.df, so it must come after both are set.
  add_boundary_rule(b, c);
  c.rmsea = models::rmsea(c.chi_square, c.df, c.families);
  // CFI and TLI measure the path model against the independence model, whose own chi-square and df
  // are taken against the same saturated fit: 30 free parameters less 12 would give df0 = 18. Only
  // the saturated record's independence fit is used.
  if (sat.independence) {
    const double t0 = sat.independence->minus_2_ln_l - a.fit->minus_2_ln_l;
    const int df0 = a.fit->free_parameters - sat.independence->free_parameters;
    c.cfi = models::cfi(c.chi_square, c.df, t0, df0);
    c.tli = models::tli(c.chi_square, c.df, t0, df0);
  }
  add_residuals(a, b, c);
  return out;
}

// `path` names the record file of the path model, as `saturated` names the other; i and j are the
// analysis numbers within them.
ComparisonOutcome compare_record_files(const std::string& saturated,
                                       const std::string& path,
                                       int i,
                                       int j) {
  std::optional<RecordedAnalysis> recorded[2];
  const std::string* files[2] = {&saturated, &path};
  // The first record that fails ends the loop, so the second file is not opened. The file name
  // goes before the problem, since the parser's text does not say which record it means.
  for (int r = 0; r < 2; ++r) {
    std::ifstream in(*files[r], std::ios::binary);
    if (!in) return {std::nullopt, "cannot read the record " + *files[r]};
    std::ostringstream text;
    text << in.rdbuf();
    std::string problem;
    recorded[r] = read_recorded_analysis(text.str(), r == 0 ? i : j, problem);
    if (!recorded[r]) return {std::nullopt, *files[r] + ": " + problem};
  }
  return compare_analyses(*recorded[0], *recorded[1]);
}

bool write_text_file(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then still sets the stream's state
  // before it is tested. A failed open also gives false. The old contents are lost even when the
  // write fails.
  out.close();
  return static_cast<bool>(out);
}

namespace {

// `format` must take exactly one double. Text beyond 39 characters is cut rather than written past
// the buffer.
std::string number(double x, const char* format = "%.6g") {
  char text[40];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

// A missing value becomes null, so the key is still present for whoever reads the JSON.
Json optional_json(const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); }

}  // namespace

std::string comparison_report(const Comparison& c) {
  std::string s;
  s += " LOOM-3B ANALYSIS " + std::to_string(c.analysis_3b) +
       " AGAINST THE SATURATED LOOM-3A ANALYSIS " + std::to_string(c.analysis_3a) + " (" +
       std::to_string(c.families) + " FAMILIES)\n\n";
  s += " CHI-SQUARE = -2 LN L(3B) - (-2 LN L(3A)) = " + number(c.chi_square, "%.4f") +
       "  DF = " + std::to_string(c.df) + "  P = " + number(c.p_value, "%.4g") + "\n";
  if (c.p_value_boundary) {
    std::string active;
    if (!c.at_bound.empty()) {
      active = " AT A BOUND:";
      for (const std::string& n : c.at_bound) active += " " + n;
    }
    if (!c.active_constraints.empty()) {
      // The semicolon appears only when bounds were listed first, as in " AT A BOUND: A C; ACTIVE
      // CONSTRAINTS: X, Y".
      active += (active.empty() ? "" : ";") + std::string(" ACTIVE CONSTRAINTS:");
      for (std::size_t i = 0; i < c.active_constraints.size(); ++i)
        active += (i == 0 ? " " : ", ") + c.active_constraints[i];
    }
    s += active + "  P (BOUNDARY) = " + number(*c.p_value_boundary, "%.4g") +
         "  RULE: " + c.boundary_rule + "\n";
  }
  s += "\n FIT INDICES\n";
  if (c.rmsea)
    s += "   RMSEA = " + number(c.rmsea->value, "%.4f") + "  90% INTERVAL " +
         number(c.rmsea->lower, "%.4f") + " TO " + number(c.rmsea->upper, "%.4f") + "\n";
  // Unlike RMSEA, whose line is dropped when it is missing, the other indices keep their line and
  // say why or that there is no estimate.
  s += "   CFI   = " +
       (c.cfi ? number(*c.cfi, "%.4f") : std::string("NOT EST. (NO INDEPENDENCE MODEL)")) + "\n";
  s += "   TLI   = " + (c.tli ? number(*c.tli, "%.4f") : std::string("NOT EST.")) + "\n";
  s += "   SRMR  = " + (c.srmr ? number(*c.srmr, "%.4f") : std::string("NOT EST.")) + "\n";
  s += "\n RESIDUAL CORRELATIONS\n";
  s += "   CORRELATION      LOOM-3A      LOOM-3B   DIFFERENCE  STANDARDISED\n";
  // Set once any row was divided by the model 3A standard error alone, so the footnote is printed
  // only when a star refers to it.
  bool by_se = false;
  for (const ResidualCorrelation& r : c.residuals) {
    char line[120];
    // The widths match the heading above: 3 blanks and 11 characters for the name, then three
    // columns of 13. The last column takes 14, both for a number and for "NOT EST.", so a change
    // to one needs the others.
    std::snprintf(line, sizeof line, "   %-11s %12.5f %12.5f %12.5f", r.name.c_str(), r.loom_3a,
                  r.loom_3b, r.difference);
    s += line;
    if (r.standardized) {
      s += number(*r.standardized, " %13.3f");
      if (r.by_3a_se_only) s += " *";
      by_se |= r.by_3a_se_only;
    } else {
      s += "      NOT EST.";
    }
    s += "\n";
  }
  if (by_se)
    s += " * DIFFERENCE / SE(3A): THE VARIANCE OF THE DIFFERENCE (VAR R(3A) - J VAR(3B) J') IS NOT "
         "POSITIVE\n";
  return s;
}

std::string comparison_json(const Comparison& c) {
  Json residuals = Json::array();
  // A braced list of string and value pairs becomes a JSON object, so each row is an object.
  // "standardized_by" records which denominator was used, as the star does in the text report.
  for (const ResidualCorrelation& r : c.residuals)
    residuals.push_back({{"correlation", r.name},
                         {"loom_3a", r.loom_3a},
                         {"loom_3b", r.loom_3b},
                         {"difference", r.difference},
                         {"standardized", optional_json(r.standardized)},
                         {"standardized_by", !r.standardized   ? Json(nullptr)
                                             : r.by_3a_se_only ? Json("se_3a")
                                                               : Json("difference_variance")}});
  // The ordered JSON type keeps the keys in the order written here.
  const Json doc = {
      {"format", "loomkin-comparison"},
      {"analysis_3a", c.analysis_3a},
      {"analysis_3b", c.analysis_3b},
      {"families", c.families},
      {"chi_square", c.chi_square},
      {"df", c.df},
      {"p_value", c.p_value},
      {"p_value_boundary", optional_json(c.p_value_boundary)},
      {"boundary_rule", c.boundary_rule.empty() ? Json(nullptr) : Json(c.boundary_rule)},
      {"at_bound", c.at_bound},
      {"active_constraints", c.active_constraints},
      {"rmsea", c.rmsea ? Json(c.rmsea->value) : Json(nullptr)},
      {"rmsea_interval", c.rmsea ? Json::array({c.rmsea->lower, c.rmsea->upper}) : Json(nullptr)},
      {"cfi", optional_json(c.cfi)},
      {"tli", optional_json(c.tli)},
      {"srmr", optional_json(c.srmr)},
      {"residuals", std::move(residuals)}};
  // Names and labels come from the records; with `replace`, invalid UTF-8 in them becomes the
  // replacement character, where the default handler would throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace loomkin::driver
