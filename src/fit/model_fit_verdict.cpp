/*
 * Analyses the point a finished fit stopped at and, on request, replaces the optimizer's standard
 * errors and covariance matrix with those of that analysis. The overload without a model finds the
 * gradient by model number and calls the other. That one ties the equated parameters, gathers
 * bounds and constraints for the analysis, and lets put_covariance map the result onto the fit's
 * arrays. The ITP from before the fit decides what is analysed, the ITP after it what is reported.
 */
#include "fit/model_fit_verdict.h"

#include <algorithm>
#include <cmath>

#include "fit/model_areas_kept.h"
#include "fit/polish.h"
#include "host/console.h"
#include "host/stop.h"
#include "loomkin/models.h"
#include "optim/equalities.h"

namespace loomkin::fit {
namespace {

// The equated parameters take their leaders' values, as the fit started
// them.
std::vector<double> tied(const optim::AlminiArrays& a) {
  // Works on a copy, so XALL in the fit's arrays keeps its values.
  std::vector<double> x(a.xall.begin(), a.xall.end());
  optim::apply_equalities(x, a.itp);
  return x;
}

// SE and COV of the parameters with ITP = 1 from the final-point covariance
// over the free parameters of the cards.
void put_covariance(const FreeParameters& free,
                    const FinalCovariance& c,
                    const optim::AlminiArrays& a,
                    std::vector<char>& not_estimable) {
  // The free index of each parameter with ITP = 1 (size(): none, which
  // the cards always give).
  std::vector<std::size_t> iterated;
  for (std::size_t i = 0; i < a.itp.size(); ++i) {
    a.se[i] = 0.0;
    if (a.itp[i] != 1) continue;
    std::size_t k = 0;
    while (k < free.size() && free.xall_index(k) != i) ++k;
    iterated.push_back(k);
  }
  // Zero stands for an entry without a covariance: nothing was obtained, or a parameter is not in
  // the free set.
  auto covariance = [&](std::size_t k, std::size_t j) {
    const std::size_t n = free.size();
    return c.obtained && k < n && j < n ? c.cov[j * n + k] : 0.0;
  };
  // Rows and columns of COV count only parameters with ITP = 1, with columns MAXITP apart: for ITP
  // = 1, 0, 1 the third parameter is row 1, and its covariance with the first goes to cov[1].
  const auto ld = static_cast<std::size_t>(a.maxitp);
  std::size_t row = 0;
  for (std::size_t i = 0; i < a.itp.size(); ++i) {
    if (a.itp[i] != 1) continue;
    const std::size_t k = iterated[row];
    const bool estimable = c.obtained && k < free.size() && c.estimable[k];
    if (estimable) a.se[i] = std::sqrt(covariance(k, k));
    // Flags stay 0 when no covariance was obtained at all; IVAR = -1 tells that case.
    not_estimable[i] = c.obtained && !estimable;
    for (std::size_t col = 0; col < iterated.size(); ++col)
      a.cov[col * ld + row] = covariance(k, iterated[col]);
    ++row;
  }
}

}  // namespace

ModelFitVerdict judge_end_point(ModelFitOptions& options,
                                const ModelFitArrays& arrays,
                                bool final_covariance) {
  const ModelGradient gradient = model_gradient(options.ifun);
  if (gradient == nullptr) {
    host::message("JUDGE: NO GRADIENT FOR MODEL NUMBER", options.ifun);
    host::stop();
  }
  return judge_end_point(options, arrays, final_covariance, GradientModel(gradient));
}

ModelFitVerdict judge_end_point(ModelFitOptions& options,
                                const ModelFitArrays& arrays,
                                bool final_covariance,
                                const GradientModel& model) {
  const optim::AlminiArrays& a = arrays.optimizer;
  const std::size_t nall = a.xall.size();
  const auto maxpar = static_cast<std::size_t>(a.maxpar);
  const std::vector<double> x = tied(a);
  const FreeParameters free(arrays.itp_before_fit);
  FinalPoint point;
  point.xall = x;
  point.itp = arrays.itp_before_fit;
  point.lower = a.bnd.first(nall);
  // The upper bounds start at MAXPAR, not NALL: with MAXPAR = 50 and NALL = 10 they are elements
  // 50 to 59.
  point.upper = a.bnd.subspan(maxpar, nall);
  point.constraints = options.inlc != 0;
  point.ics = a.ics;
  point.epscc = kFitConstraintTolerance;
  point.nc = a.cc.size();
  point.scale = arrays.scale;

  ModelFitVerdict out;
  FinalPointAnalysis analysis;
  {
    const ModelAreasKept kept;
    analysis = analyse_final_point(model, free, point, [] { return posdef_.count; });
  }
  out.verdict = std::move(analysis.verdict);
  out.evaluations = analysis.evaluations;
  // A -1 left by the optimizer passes too, so the analysis can still supply a matrix where the
  // optimizer had none.
  if (final_covariance && options.ivar != 0) {
    out.not_estimable.assign(nall, 0);
    put_covariance(free, analysis.covariance, a, out.not_estimable);
    options.ivar = analysis.covariance.obtained ? 1 : -1;
  }
  return out;
}

}  // namespace loomkin::fit
