/*
 * Turns the stored families into starting values for a fit of model 3A or 3B. The family summary
 * supplies means and variances, and for 3A the correlations as well; these go into the caller's
 * parameter vector. The bounds are then widened to suit the data before the estimates are clamped
 * to them, and both kinds of adjustment are reported on the terse unit. The output units are
 * finally left in shared state, and two C entry points lead into the same path.
 */
#include "models/default_estimates.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "input/family_assembly.h"
#include "input/parameter_tables.h"
#include "io/record_io.h"
#include "models/family_statistics.h"
#include "models/family_summary.h"
#include "models/model_areas.h"

namespace loomkin::models {
namespace {

constexpr int kVariables = kSummaryVariables;

SummaryStatistics summarize_families() {
  const input::JobFamilies stored = input::job_families();
  FamilyValues data{kVariables, stored.families, stored.counts, kVariables, stored.values};
  auto r = correlation_area();
  // s.r is set before merlin is given the same r, so it has to refer to the shared correlation
  // area, not to a copy, for copy_correlations to see merlin's results.
  SummaryStatistics s{.r = r};
  merlin(data, {s.mean, s.variance, s.observations, s.max_per_family, r, s.n, kVariables});
  return s;
}

// PDEF(13..30) of model 3A: the upper triangle row by row, then R55, R66
// and R65.
void copy_correlations(std::span<const double> r, std::span<double> to) {
  // Column-major lookup with 0-based i and j: at(0, 1) reads r[6]. The two triangles are not
  // interchangeable, since the last element copied below comes from the mirror of a position the
  // loop reads.
  auto at = [&](int i, int j) { return r[static_cast<std::size_t>(j) * kVariables + i]; };
  std::size_t next = 0;
  for (int i = 0; i < kVariables; ++i)
    for (int j = i + 1; j < kVariables; ++j) to[next++] = at(i, j);
  to[next++] = at(input::kPC, input::kPC);
  to[next++] = at(input::kIC, input::kIC);
  to[next] = at(input::kIC, input::kPC);
}

// A default estimate outside its parameter's bounds (a paired correlation of
// a small data set can exceed 1) would start the fit, or stay fixed, at a
// value the model does not allow: it is set to the nearest bound, and the
// report names the parameters so moved.
void bring_inside_bounds(const input::ModelParameters& parameters,
                         const JobBounds& bounds,
                         std::span<double> pdef,
                         std::size_t first,
                         std::size_t last,
                         int terse_unit) {
  const std::span<const double> bnd = bounds.bnd();
  std::string moved;
  for (std::size_t k = first; k < last; ++k) {
    const int i = static_cast<int>(k) + 1;
    // bnd holds all lower bounds and then all upper ones, hence the offset nall. With bounds of -1
    // and 1, an estimate of 1.08 becomes 1 and its name joins the list; one already inside is
    // skipped.
    const double inside = std::clamp(pdef[k], bnd[k], bnd[bounds.nall + k]);
    if (inside == pdef[k]) continue;
    pdef[k] = inside;
    moved += " " + std::string(host::trim_right(parameters.name(i)));
  }
  if (!moved.empty())
    io::write(terse_unit, "(/,' ','DEFAULT ESTIMATES SET TO THEIR NEAREST BOUND:',A)", moved);
}

// " VPF (0, 2.98066E+06)" for each widened bound, six significant digits.
void write_widened_bounds(const input::ModelParameters& parameters,
                          const std::vector<WidenedBound>& widened,
                          int terse_unit) {
  if (widened.empty()) return;
  std::string line;
  for (const WidenedBound& w : widened) {
    std::array<char, 80> text{};
    std::snprintf(text.data(), text.size(), " %s (%.6G, %.6G)",
                  std::string(host::trim_right(parameters.name(static_cast<int>(w.parameter) + 1)))
                      .c_str(),
                  w.lower, w.upper);
    line += text.data();
  }
  io::write(terse_unit, "(/,' ','BOUNDS WIDENED TO CONTAIN THE DATA:',A)", line);
}

}  // namespace

SummaryStatistics default_estimates(
    PathModel model, int nall, std::span<double> pdef, int terse_unit, int prolix_unit) {
  // For callers that don't need the bounds: the widening still affects the clamping and the
  // report, but the widened bounds are dropped on return.
  JobBounds bounds;
  return default_estimates(model, nall, pdef, terse_unit, prolix_unit, bounds);
}

SummaryStatistics default_estimates(PathModel model,
                                    int nall,
                                    std::span<double> pdef,
                                    int terse_unit,
                                    int prolix_unit,
                                    JobBounds& bounds) {
  int families = input::job_families().families;
  io::write(terse_unit, "(10X,'NO. OF FAMILIES    =',I7)", families);
  if (families < 1) {
    host::message("NO DATA");
    host::stop();
  }
  SummaryStatistics s = summarize_families();
  write_family_summary(terse_unit, s);

  int expected =
      model == PathModel::model_3a ? input::kModel3aParameters : input::kModel3bParameters;
  // Checked before first is computed, because nall - 12 as an unsigned value would wrap for a
  // small nall, and the copies below rely on pdef having room for the whole model.
  if (nall != expected || pdef.size() < static_cast<std::size_t>(expected)) {
    host::message("DEFALT: INTERNAL ERROR");
    host::stop();
  }
  // Means and variances: the first twelve entries of model 3A, the last
  // twelve of model 3B (whose path parameters come first).
  std::size_t first = model == PathModel::model_3a ? 0 : static_cast<std::size_t>(nall) - 12;
  // For model 3B the entries before first, its path parameters, are neither filled nor clamped
  // here and keep the caller's values.
  std::copy(s.mean.begin(), s.mean.end(), pdef.begin() + first);
  std::copy(s.variance.begin(), s.variance.end(), pdef.begin() + first + kVariables);
  if (model == PathModel::model_3a) copy_correlations(s.r, pdef.subspan(2 * kVariables));
  const input::ModelParameters& parameters =
      model == PathModel::model_3a ? input::model3a_parameters() : input::model3b_parameters();
  bounds.nall = static_cast<std::size_t>(nall);
  // The widening works on this copy, so the model's own parameter table keeps its default bounds.
  std::ranges::copy(parameters.bounds, bounds.values.begin());
  bounds.widened = widen_to_data(s, first, std::span(bounds.values).first(2 * bounds.nall));
  write_widened_bounds(parameters, bounds.widened, terse_unit);
  // Has to follow the widening: against default bounds of -1000 and 1000, a summary mean of 5000
  // would be pulled down to 1000.
  bring_inside_bounds(parameters, bounds, pdef, first, static_cast<std::size_t>(nall), terse_unit);

  gof_.on = 0;
  gof_.unit = prolix_unit;
  job_terse_unit() = terse_unit;
  return s;
}

}  // namespace loomkin::models

namespace {
void exported_defaults(loomkin::models::PathModel model,
                       const std::int32_t* nall,
                       double* pdef,
                       const std::int32_t* iut,
                       const std::int32_t* iup) {
  using namespace loomkin;
  host::exported([&] {
    // A zero or negative count gives an empty span instead of wrapping to a huge size; the
    // parameter count check in default_estimates then rejects it.
    std::size_t size = *nall > 0 ? static_cast<std::size_t>(*nall) : 0;
    models::default_estimates(model, *nall, {pdef, size}, *iut, *iup);
  });
}
}  // namespace

extern "C" void defalt3a_(const std::int32_t* nall,
                          double* pdef,
                          const std::int32_t* iut,
                          const std::int32_t* iup) {
  exported_defaults(loomkin::models::PathModel::model_3a, nall, pdef, iut, iup);
}

extern "C" void defalt3b_(const std::int32_t* nall,
                          double* pdef,
                          const std::int32_t* iut,
                          const std::int32_t* iup) {
  exported_defaults(loomkin::models::PathModel::model_3b, nall, pdef, iut, iup);
}
