/*
 * Evaluates a model whose 30 parameters are used directly as means, variances and correlations,
 * with no constraints. A parameter vector is checked, its correlations are spread into a 6 x 6
 * matrix, and the resulting NormalModel goes to the family likelihood for a value, a gradient or a
 * set of one-parameter steps. The fun3a functions do this on the shared correlation and family
 * areas and publish the fit, while the likelihood_3a functions work on what the caller passes.
 * Gradients and steps use the same parameter order as set_correlations_3a, so a change of layout
 * must be made in all three places.
 */
#include "models/likelihood_3a.h"

#include <algorithm>

#include "host/console.h"
#include "host/stop.h"
#include "host/work_tally.h"
#include "input/parameter_tables.h"
#include "models/coordinate_steps.h"
#include "models/model_areas.h"
#include "models/shared_likelihood.h"

namespace loomkin::models {
namespace {
constexpr std::size_t kParameters = input::kModel3aParameters;
}  // namespace

void set_correlations_3a(std::span<const double> xall, std::span<double, 36> cordat) {
  const auto at = [&](int i, int j) -> double& { return cordat[6 * j + i]; };
  // The ones must come first: positions (4, 4) and (5, 5) are overwritten further down with
  // parameters 27 and 28.
  for (int i = 0; i < kFamilyVariables; ++i) at(i, i) = 1.0;
  // Parameters 12 to 26 fill the 15 places above the diagonal: xall[12] goes to cordat[6], row 0
  // of column 1, and xall[26] to cordat[34], row 4 of column 5.
  std::size_t next = 12;
  for (int i = 0; i < kFamilyVariables; ++i) {
    for (int j = i + 1; j < kFamilyVariables; ++j) at(i, j) = xall[next++];
  }
  at(4, 4) = xall[27];
  at(5, 5) = xall[28];
  at(5, 4) = xall[29];
}

namespace {

NormalModel normal_model_3a(std::span<const double> xall, std::span<double, 36> cordat) {
  // The fixed subspans and the reads up to xall[29] need exactly this size, so the check precedes
  // both.
  if (xall.size() != kParameters) {
    host::message("FUN: INTERNAL ERROR");
    host::stop();
  }
  set_correlations_3a(xall, cordat);
  return {xall.subspan<0, 6>(), xall.subspan<6, 6>(), cordat};
}

}  // namespace

FamilyFit likelihood_3a(std::span<const double> xall,
                        std::span<double, 36> cordat,
                        const FamilyData& data,
                        GoodnessOfFit gof,
                        FamilyLikelihood& work) {
  return work.evaluate_grouped(data, normal_model_3a(xall, cordat), gof);
}

FamilyFit likelihood_3a_gradient(std::span<const double> xall,
                                 std::span<double, 36> cordat,
                                 const FamilyData& data,
                                 FamilyLikelihood& work,
                                 std::span<double> gx) {
  const NormalModel model = normal_model_3a(xall, cordat);
  require_gradient_room(gx, kParameters);
  NormalModelGradient g;
  const FamilyFit fit = work.evaluate_with_gradient(data, model, g);
  std::copy(g.means.begin(), g.means.end(), gx.begin());
  std::copy(g.variances.begin(), g.variances.end(), gx.begin() + 6);
  // The correlations in the order set_correlations_3a reads them.
  std::size_t next = 12;
  // Each derivative is picked from the cell its parameter was written to, so gx[12] comes from
  // correlations[6]. Cells that hold no parameter, such as the first four diagonal ones, are
  // skipped.
  for (int i = 0; i < kFamilyVariables; ++i) {
    for (int j = i + 1; j < kFamilyVariables; ++j) gx[next++] = g.correlations[6 * j + i];
  }
  gx[27] = g.correlations[6 * 4 + 4];
  gx[28] = g.correlations[6 * 5 + 5];
  gx[29] = g.correlations[6 * 4 + 5];
  return fit;
}

void fun3a(double& fx, std::span<const double> xall, std::span<double> cc) {
  std::fill(cc.begin(), cc.end(), 0.0);
  host::count_full_evaluation();
  const FamilyFit fit = likelihood_3a(xall, correlation_area(), family_area_data(),
                                      goodness_of_fit_switch(), shared_family_likelihood());
  publish(fit, fx);
}

// Moves the nonzero steps into a packed list, lets the step evaluator compute the value at the
// point and at each moved point in one call, and scatters the results back to parameter positions.
// The room checks come first because h and values are indexed up to 29.
void fun3a_steps(double& fx,
                 std::span<const double> xall,
                 std::span<const double> h,
                 std::span<double> values,
                 std::span<std::int32_t> not_positive_definite,
                 std::span<std::int32_t> near_singular) {
  const NormalModel model = normal_model_3a(xall, correlation_area());
  require_gradient_room(h, kParameters);
  require_gradient_room(values, kParameters);
  // The position of each correlation parameter in the correlation matrix.
  std::array<int, kParameters> cell{};
  std::size_t next = 12;
  for (int i = 0; i < kFamilyVariables; ++i) {
    for (int j = i + 1; j < kFamilyVariables; ++j) cell[next++] = 6 * j + i;
  }
  cell[27] = 6 * 4 + 4;
  cell[28] = 6 * 5 + 5;
  cell[29] = 6 * 4 + 5;
  // steps and parameter_of run in parallel: if only h[3] and h[12] are nonzero, count is 2,
  // parameter_of starts 3, 12, and the steps are mean 3 and correlation cell 6.
  std::array<ModelStep, kParameters> steps;
  std::array<std::size_t, kParameters> parameter_of;
  std::size_t count = 0;
  for (std::size_t k = 0; k < kParameters; ++k) {
    if (h[k] == 0.0) continue;
    const int k_int = static_cast<int>(k);
    // Variances are numbered from 0 within their part, so k = 8 becomes variance 2; correlations
    // are addressed by matrix cell instead of by parameter number.
    steps[count] = k < 6    ? ModelStep{ModelPart::mean, k_int, h[k]}
                   : k < 12 ? ModelStep{ModelPart::variance, k_int - 6, h[k]}
                            : ModelStep{ModelPart::correlation, cell[k], h[k]};
    parameter_of[count++] = k;
  }
  std::array<double, kParameters> stepped;
  host::count_full_evaluation();
  host::count_stepped_points(static_cast<std::int64_t>(count));
  StepEvaluator& evaluator = shared_step_evaluator();
  const FamilyFit fit = evaluator.evaluate(shared_family_likelihood(), family_area_data(), model,
                                           std::span(steps).first(count), stepped);
  publish(fit, fx);
  // Needs fx from publish. Every slot first gets the value at the unmoved point, then those with a
  // step are overwritten; the other order would lose the stepped values.
  std::fill_n(values.begin(), kParameters, fx);
  for (std::size_t s = 0; s < count; ++s) values[parameter_of[s]] = stepped[s];
  // The count at the point where h[k] = 0, at the moved point elsewhere.
  const auto per_parameter = [&](std::span<std::int32_t> out, std::int32_t at_point,
                                 std::span<const std::int32_t> stepped) {
    // An empty span means the caller does not want these counts; one that is given but shorter
    // than 30 is an error.
    if (out.empty()) return;
    if (out.size() < kParameters) {
      host::message("FUN: INTERNAL ERROR");
      host::stop();
    }
    std::fill_n(out.begin(), kParameters, at_point);
    for (std::size_t s = 0; s < count; ++s) out[parameter_of[s]] = stepped[s];
  };
  per_parameter(not_positive_definite, fit.not_positive_definite,
                evaluator.not_positive_definite());
  per_parameter(near_singular, fit.near_singular, evaluator.near_singular());
}

void fun3a_gradient(double& fx,
                    std::span<const double> xall,
                    std::span<double> gx,
                    std::span<double> cc,
                    std::span<double> cjac) {
  // Room is checked before anything is written, against one row per constraint and one column per
  // parameter.
  require_jacobian_room(cjac, cc.size(), xall.size());
  std::fill(cc.begin(), cc.end(), 0.0);
  std::fill(cjac.begin(), cjac.end(), 0.0);
  host::count_gradient_evaluation();
  const FamilyFit fit = likelihood_3a_gradient(xall, correlation_area(), family_area_data(),
                                               shared_family_likelihood(), gx);
  publish(fit, fx);
}

}  // namespace loomkin::models

// Entry points with pointer arguments; the shared wrapper templates turn them into calls of fun3a
// and fun3a_gradient.
extern "C" void fun3a_(
    double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc) {
  loomkin::models::exported_model_function<loomkin::models::fun3a>(fx, xall, nall, cc, nc);
}

extern "C" void fun3ag_(double* fx,
                        const double* xall,
                        const int32_t* nall,
                        double* gx,
                        double* cc,
                        const int32_t* nc,
                        double* cjac) {
  loomkin::models::exported_model_gradient<loomkin::models::fun3a_gradient>(fx, xall, nall, gx, cc,
                                                                            nc, cjac);
}
