/*
 * Measures how badly each family fits a fitted model and how far the estimates would move without
 * it, then reports this as CSV rows and a summary in the terse report. family_diagnostics rebuilds
 * the model at the estimates, prepares the covariance matrix and Jacobian once through
 * influence_of, and hands each family's results to a visitor. FamilyDiagnosticsFile::add is such a
 * visitor: it writes a row per family and keeps the diagnostics for write_family_summary, which
 * ranks them. The terms are computed from the family data area, so that area must still hold the
 * analysed families.
 */
#include "driver/family_diagnostics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "host/console.h"
#include "host/stop.h"
#include "input/family_ids.h"
#include "io/record_io.h"
#include "linalg/cholesky.h"
#include "models/chi_square.h"
#include "models/family_terms.h"
#include "models/model_point.h"
#include "models/path_model_3b.h"
#include "models/shared_likelihood.h"

namespace loomkin::driver {
namespace {

constexpr double kFamilywiseLevel = 0.05;
constexpr std::size_t kMostInfluential = 10;
// Stands for a change that was not estimated; append_number turns it into an empty CSV field.
constexpr double kNotIterated = std::numeric_limits<double>::quiet_NaN();

// One derivative of an iterated parameter's column of the Jacobian: model
// coordinate `coordinate` moves by `weight` per unit of the parameter.
struct JacobianEntry {
  int coordinate;
  std::size_t column;
  double weight;
};

// The iterated parameters of a fit (those of its covariance matrix), the
// column each parameter of the analysis moves with, and the Jacobian of the
// model's coordinates by the iterated parameters.
struct Influence {
  std::size_t p = 0;
  std::vector<double> vcov;               // p x p, row by row
  std::vector<std::ptrdiff_t> column_of;  // per parameter; -1 when not iterated
  std::vector<JacobianEntry> jacobian;
};

// The optimizer's own covariance matrix (POLISH=0) is the inverse Hessian
// of FX over the iterated parameters, blind to the constraints the fit
// holds: leaving a family out moves the estimates along the tangent of the
// active ones, whose covariance is V - V A (A'V A)^-1 A'V, A the
// constraints' gradients by the iterated parameters. (A polished fit's
// final-point covariance is on that tangent already.) False when A'V A is
// not positive definite.
bool project_onto_active_constraints(const AnalysisRecord& a,
                                     std::span<const double> xall,
                                     Influence& in) {
  // The records number the constraints from 1, the derivative array from 0.
  std::vector<std::size_t> active;  // 0-based CC indices
  for (const ConstraintStatusRecord& c : a.fit->optimality->constraints)
    if (c.active) active.push_back(static_cast<std::size_t>(c.number - 1));
  // Without an active constraint there is nothing to project out, and the matrix stays as it is.
  if (active.empty()) return true;
  models::PathDerivatives d;
  models::path_derivatives(xall.first(models::kPathParameters), d);
  const std::size_t p = in.p, c = active.size();
  std::vector<double> va(p * c, 0.0), gradient(p);  // V A, p x c row by row
  // The gradient is summed by column because several parameters can move with one iterated
  // parameter: derivatives of 0.3 and 0.2 in the same column give 0.5. Each row of V times this
  // gradient then gives one entry of V A.
  for (std::size_t k = 0; k < c; ++k) {
    std::fill(gradient.begin(), gradient.end(), 0.0);
    for (std::size_t i = 0; i < models::kPathParameters; ++i)
      if (in.column_of[i] >= 0)
        gradient[static_cast<std::size_t>(in.column_of[i])] += d.constraints[active[k]][i];
    for (std::size_t r = 0; r < p; ++r)
      va[r * c + k] = std::inner_product(gradient.begin(), gradient.end(),
                                         in.vcov.begin() + static_cast<std::ptrdiff_t>(r * p), 0.0);
  }
  // A'V A = (V A)' A: column k of A is the gradient of constraint k.
  std::vector<double> ava(c * c, 0.0);
  // Walks the parameters rather than the columns, so parameters sharing a column add up here just
  // as they did in the gradient above.
  for (std::size_t k = 0; k < c; ++k)
    for (std::size_t l = 0; l < c; ++l)
      for (std::size_t i = 0; i < models::kPathParameters; ++i)
        if (in.column_of[i] >= 0)
          ava[l * c + k] += va[static_cast<std::size_t>(in.column_of[i]) * c + k] *
                            d.constraints[active[l]][i];
  double logdet = 0.0;
  const int ci = static_cast<int>(c);
  // Inverts in place: from here on ava holds (A'V A)^-1. The matrix in `in` has not been changed
  // yet when this fails.
  if (linalg::invert(linalg::Matrix{ava.data(), ci}, ci, logdet) != 0) return false;
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t s = 0; s < p; ++s) {
      // Takes the variance across the constraints out of V. With V the 2 x 2 identity and one
      // gradient (1, 1), V A is (1, 1) and A'V A is 2, so V becomes 0.5 on the diagonal and -0.5
      // off it: no variance is left along (1, 1). The sum reads only va and ava, so overwriting V
      // entry by entry is harmless.
      double v = 0.0;
      for (std::size_t k = 0; k < c; ++k)
        for (std::size_t l = 0; l < c; ++l) v += va[r * c + k] * ava[l * c + k] * va[s * c + l];
      in.vcov[r * p + s] -= v;
    }
  return true;
}

Influence influence_of(const AnalysisRecord& a,
                       std::span<const double> xall,
                       const models::ModelPoint& point) {
  Influence in;
  const FitRecord& fit = *a.fit;
  in.column_of.assign(a.parameters.size(), -1);
  // No covariance matrix: p stays 0 and every column -1, which family_diagnostics takes as
  // influence not available.
  if (fit.vcov_parameters.empty()) return in;
  in.p = fit.vcov_parameters.size();
  in.vcov = fit.vcov;
  // The covariance matrix has its own parameter order, so its rows are matched to the analysis'
  // parameters by name.
  std::vector<std::ptrdiff_t> iterated(a.parameters.size(), -1);
  for (std::size_t k = 0; k < in.p; ++k)
    for (std::size_t i = 0; i < a.parameters.size(); ++i)
      if (a.parameters[i].name == fit.vcov_parameters[k])
        iterated[i] = static_cast<std::ptrdiff_t>(k);
  for (std::size_t i = 0; i < a.parameters.size(); ++i) {
    // A parameter gets the column of the free parameter it follows. One that follows none, or
    // follows one outside the covariance matrix, keeps -1 and adds nothing to the Jacobian.
    const std::optional<std::size_t> partner = followed_free_parameter(a, i);
    if (!partner || iterated[*partner] < 0) continue;
    in.column_of[i] = iterated[*partner];
    const auto column = static_cast<std::size_t>(iterated[*partner]);
    for (int c = 0; c < models::kModelCoordinates; ++c)
      if (point.derivatives[i][c] != 0.0)
        in.jacobian.push_back({c, column, point.derivatives[i][c]});
  }
  const bool own_covariance = a.options && a.options->polish == 0;
  // If the projection fails, the whole influence is given up rather than computed from an
  // unprojected matrix; p of 0 then leaves Cook's distance unset and the changes NaN.
  if (own_covariance && fit.optimality && !project_onto_active_constraints(a, xall, in))
    return Influence{0, {}, std::vector<std::ptrdiff_t>(a.parameters.size(), -1), {}};
  return in;
}

std::string id_of(std::span<const input::FamilyId> ids,
                  std::int32_t family,
                  std::int32_t families) {
  // The ids are used only when there is exactly one per family; otherwise a family is named by its
  // place in the data, counted from 1.
  if (ids.size() == static_cast<std::size_t>(families))
    return input::family_id_text(ids[static_cast<std::size_t>(family)]);
  return std::to_string(family + 1);
}

}  // namespace

void family_diagnostics(Program program,
                        const AnalysisRecord& analysis,
                        const FamilyVisitor& visit) {
  std::vector<double> xall;
  // A parameter without an estimate enters at its start value, so the vector has one entry per
  // parameter, as the model functions and the Jacobian index it.
  for (const ParameterRecord& p : analysis.parameters) xall.push_back(p.estimate.value_or(p.start));
  const models::ModelPoint point =
      program == Program::loom3a ? models::model_point_3a(xall) : models::model_point_3b(xall);
  const Influence in = influence_of(analysis, xall, point);
  const models::FamilyData data = models::family_area_data();
  const std::span<const input::FamilyId> ids = input::family_ids();

  // delta begins as NaN and only entries with a column are overwritten, so the others stay NaN for
  // every family.
  std::vector<double> g(in.p), step(in.p), delta(analysis.parameters.size(), kNotIterated);
  // One object, like g, step and delta, is reused for all families: a visitor that wants to keep a
  // result has to copy it during its call.
  FamilyDiagnostic d;
  models::visit_family_terms(data, point.model(), [&](const models::FamilyTerm& t) {
    d.id = id_of(ids, t.family, data.families);
    d.values = t.values;
    d.minus_2_ln_l = t.minus_2_ln_l;
    d.d2 = t.d2;
    // The degrees of freedom are the family's number of values: with 2 values, a D2 of 5.99 gives
    // about 0.05.
    d.p_value = models::chi_square_survival(t.d2, t.values);
    d.cook.reset();
    if (in.p > 0) {
      // Chain rule: the family's gradient by the model's coordinates becomes its gradient by the
      // iterated parameters.
      std::fill(g.begin(), g.end(), 0.0);
      for (const JacobianEntry& e : in.jacobian)
        g[e.column] += e.weight * models::coordinate(*t.gradient, e.coordinate);
      double quadratic = 0.0;
      // step is V g, the one-step change of the estimates, and quadratic is g'V g, divided by p
      // below for the distance. With V = diag(0.5, 0.25) and g = (2, 4), step is (1, 1), quadratic
      // 6 and the distance 3.
      for (std::size_t r = 0; r < in.p; ++r) {
        const double* row = in.vcov.data() + r * in.p;
        step[r] = std::inner_product(row, row + in.p, g.begin(), 0.0);
        quadratic += step[r] * g[r];
      }
      d.cook = quadratic / static_cast<double>(in.p);
      for (std::size_t i = 0; i < delta.size(); ++i)
        if (in.column_of[i] >= 0) delta[i] = step[static_cast<std::size_t>(in.column_of[i])];
    }
    visit(d, FamilyInfluence{delta, g});
  });
}

void write_family_summary(int unit, std::span<const FamilyDiagnostic> families, bool influence) {
  constexpr const char* kHeading =
      "('     RANK  FAMILY        VALUES  -2 LN L TERM            D2    P(CHI2>D2)          "
      "COOK')";
  constexpr const char* kLine = "(' ',I8,2X,A12,I8,1P,4E14.5)";
  constexpr const char* kLineWithoutCook = "(' ',I8,2X,A12,I8,1P,3E14.5,'      NOT EST.')";
  // Two formats are needed because the last column holds either a number or the words NOT EST. Ids
  // are cut to the 12 characters of the A12 field; the CSV file has them whole.
  const auto write_line = [&](std::size_t rank, const FamilyDiagnostic& f) {
    const std::string id = f.id.size() > 12 ? f.id.substr(0, 12) : f.id;
    if (f.cook)
      io::write(unit, kLine, static_cast<std::int32_t>(rank), id, f.values, f.minus_2_ln_l, f.d2,
                f.p_value, *f.cook);
    else
      io::write(unit, kLineWithoutCook, static_cast<std::int32_t>(rank), id, f.values,
                f.minus_2_ln_l, f.d2, f.p_value);
  };
  std::vector<std::size_t> order(families.size());
  std::iota(order.begin(), order.end(), std::size_t{0});

  io::write(unit, "(/,A)",
            " FAMILIES THAT DO NOT FIT: " + std::to_string(families.size()) + " FAMILIES");
  if (influence) {
    const std::size_t shown = std::min(kMostInfluential, families.size());
    // Sorts indices, and only as far as they are shown. Equal distances are ordered by place in
    // the data, which makes the list the same on each run: 0.2, 0.9, 0.9 gives families 1, 2, 0.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown),
                      order.end(), [&](std::size_t a, std::size_t b) {
                        return *families[a].cook > *families[b].cook ||
                               (*families[a].cook == *families[b].cook && a < b);
                      });
    io::write(unit, "(/,' MOST INFLUENTIAL ON THE ESTIMATES (ONE-STEP COOK-TYPE DISTANCE)')");
    io::write(unit, kHeading);
    for (std::size_t r = 0; r < shown; ++r) write_line(r + 1, families[order[r]]);
  } else {
    io::write(unit,
              "(/,' INFLUENCE NOT ESTIMATED: THE FIT HAS NO COVARIANCE MATRIX OF THE ESTIMATES')");
  }

  // The 5% is shared among the families: with 200 of them a family needs P below 0.00025. The
  // lower bound of 1 avoids a division by zero when there are none.
  const double limit =
      kFamilywiseLevel / static_cast<double>(std::max<std::size_t>(families.size(), 1));
  std::vector<std::size_t> beyond;
  // The comparison is strict, and a NaN probability is not listed.
  for (std::size_t f = 0; f < families.size(); ++f)
    if (families[f].p_value < limit) beyond.push_back(f);
  std::sort(beyond.begin(), beyond.end(), [&](std::size_t a, std::size_t b) {
    return families[a].p_value < families[b].p_value ||
           (families[a].p_value == families[b].p_value && a < b);
  });
  // Ten characters match the E10.3 field; 0.00025 prints as 2.500E-04 behind one blank, which
  // separates it from the < sign.
  std::array<char, 10> shown_limit{};
  io::write_internal(shown_limit, "(1P,E10.3)", limit);
  io::write(unit, "(/,A)",
            " BEYOND THE BONFERRONI 5% LIMIT OF D2 (P <" +
                std::string(shown_limit.data(), shown_limit.size()) +
                "): " + std::to_string(beyond.size()) + " FAMILIES");
  if (beyond.empty()) return;
  io::write(unit, kHeading);
  for (std::size_t r = 0; r < beyond.size(); ++r) write_line(r + 1, families[beyond[r]]);
}

namespace {

[[noreturn]] void refuse(const std::string& what, const std::string& path) {
  host::message("FAMILIES FILE: " + what + ": " + path);
  host::stop();
}

void append_number(std::string& line, double value) {
  if (!std::isfinite(value)) return;  // an empty field
  char text[32];
  // Without a format argument to_chars gives the shortest digits that read back as the same
  // double, with a decimal point in any locale.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error == std::errc()) line.append(text, end);
}

// A field as CSV quotes it when it holds a separator, a quote or a line end.
void append_text(std::string& line, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    // A quote inside the field is doubled: a"b is written as "a""b".
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

FamilyDiagnosticsFile::FamilyDiagnosticsFile(std::string path, const JobFileNames& names)
    : path_(std::move(path)) {
  if (path_.empty()) refuse("NO FILE NAME", path_);
  // Has to come before the open, which truncates: a name equal to one of the job's files would
  // otherwise wipe that file.
  for (const std::string* other : {&names.job, &names.data, &names.terse, &names.prolix})
    if (same_file(path_, *other)) refuse("THE FILE IS ONE OF THE JOB'S FILES", path_);
  out_.open(path_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) refuse("CANNOT CREATE THE FILE", path_);
}

void FamilyDiagnosticsFile::add(Program program, const AnalysisRecord& analysis, int terse_unit) {
  // The header is written once, with the parameter names of the first analysis added; later
  // analyses append only rows, told apart by their number in the first column.
  if (!header_written_) {
    std::string header = "analysis,id,values,minus_2_ln_l,d2,p_value,cook";
    for (const ParameterRecord& p : analysis.parameters) header += ",delta_" + p.name;
    out_ << header << '\n';
    header_written_ = true;
  }
  std::vector<FamilyDiagnostic> families;
  std::string line;
  family_diagnostics(program, analysis,
                     [&](const FamilyDiagnostic& d, const FamilyInfluence& influence) {
                       line = std::to_string(analysis.number);
                       line += ',';
                       append_text(line, d.id);
                       line += ',' + std::to_string(d.values) + ',';
                       append_number(line, d.minus_2_ln_l);
                       line += ',';
                       append_number(line, d.d2);
                       line += ',';
                       append_number(line, d.p_value);
                       line += ',';
                       if (d.cook) append_number(line, *d.cook);
                       // One field per parameter, empty where the change is NaN, so that the
                       // fields stay under their headings.
                       for (double x : influence.delta) {
                         line += ',';
                         append_number(line, x);
                       }
                       line += '\n';
                       out_ << line;
                       families.push_back(d);
                     });
  // A failed write leaves the stream in its error state, so this one test after the flush covers
  // the header and all rows.
  out_.flush();
  if (!out_) refuse("CANNOT WRITE THE FILE", path_);
  write_family_summary(terse_unit, families,
                       analysis.fit && !analysis.fit->vcov_parameters.empty());
}

}  // namespace loomkin::driver
