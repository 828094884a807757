/*
 * Evaluates a model whose correlations are not parameters themselves but follow from 14 path
 * parameters. The paths go through rhinit into parms, parms gives the expected correlations, and
 * these join the means and variances in the family likelihood; the same parms then yields the ten
 * constraint values. The gradient version carries the likelihood's derivatives by correlation back
 * to the paths with the chain rule and fills the constraint Jacobian. fun3b and fun3b_gradient run
 * this on the shared areas, so each call overwrites parms_ and the correlation area.
 */
#include "models/likelihood_3b.h"

#include <algorithm>

#include "host/console.h"
#include "host/stop.h"
#include "host/work_tally.h"
#include "models/model_areas.h"
#include "models/path_model_3b.h"
#include "models/shared_likelihood.h"

namespace loomkin::models {

namespace {

// rhinit and the expected correlations in cordat, after the checks.
NormalModel normal_model_3b(std::span<const double> xall,
                            std::span<double, 36> cordat,
                            std::span<double> cc,
                            loomkin_parms& parms) {
  // The vector holds paths at 0 to 13, means at 14 to 19 and variances at 20 to 25; the fixed
  // subspans below rely on that size.
  if (xall.size() != static_cast<std::size_t>(kParameters3b)) {
    host::message("FUN: NALL INCONSISTENT");
    host::stop();
  }
  // Checked here, before the likelihood is computed, because set_constraints takes the first ten
  // slots without a check of its own.
  if (cc.size() < static_cast<std::size_t>(kConstraints3b)) {
    host::message("FUN: FEWER CONSTRAINT SLOTS THAN THE 10 OF THE MODEL",
                  static_cast<std::int32_t>(cc.size()));
    host::stop();
  }
  // The order matters: set_correlations_3b reads the parms that rhinit has just filled from the
  // paths.
  rhinit(xall.first<kPathParameters>(), parms);
  set_correlations_3b(parms, cordat);
  return {xall.subspan<kPathParameters, 6>(), xall.subspan<kPathParameters + 6, 6>(), cordat};
}

// Relies on parms already filled for the current point and on at least ten slots in cc. Slots past
// the tenth are zeroed so that a caller with a longer vector sees no stale values.
void set_constraints(const loomkin_parms& parms, std::span<double> cc) {
  constr(parms, cc.first<kConstraints3b>());
  std::fill(cc.begin() + kConstraints3b, cc.end(), 0.0);
}

}  // namespace

FamilyFit likelihood_3b(std::span<const double> xall,
                        std::span<double, 36> cordat,
                        std::span<double> cc,
                        loomkin_parms& parms,
                        const FamilyData& data,
                        GoodnessOfFit gof,
                        FamilyLikelihood& work) {
  const NormalModel model = normal_model_3b(xall, cordat, cc, parms);
  const FamilyFit fit = work.evaluate_grouped(data, model, gof);
  set_constraints(parms, cc);
  return fit;
}

FamilyFit likelihood_3b_gradient(std::span<const double> xall,
                                 std::span<double, 36> cordat,
                                 std::span<double> cc,
                                 loomkin_parms& parms,
                                 const FamilyData& data,
                                 FamilyLikelihood& work,
                                 std::span<double> gx,
                                 std::span<double> cjac) {
  const NormalModel model = normal_model_3b(xall, cordat, cc, parms);
  // Both outputs are checked before the costly evaluation and before anything is written to them.
  require_gradient_room(gx, kParameters3b);
  require_jacobian_room(cjac, cc.size(), kParameters3b);
  NormalModelGradient g;
  const FamilyFit fit = work.evaluate_with_gradient(data, model, g);
  set_constraints(parms, cc);

  PathDerivatives paths;
  path_derivatives(xall.first<kPathParameters>(), paths);
  // Chain rule: the derivative by path k is the sum over the 36 matrix cells of the likelihood's
  // derivative by that cell times the cell's derivative by path k. Means and variances are
  // parameters themselves, so their derivatives are copied unchanged.
  for (int k = 0; k < kPathParameters; ++k) {
    double sum = 0.0;
    for (std::size_t cell = 0; cell < g.correlations.size(); ++cell) {
      sum += g.correlations[cell] * paths.correlations[cell][k];
    }
    gx[k] = sum;
  }
  std::copy(g.means.begin(), g.means.end(), gx.begin() + kPathParameters);
  std::copy(g.variances.begin(), g.variances.end(), gx.begin() + kPathParameters + 6);

  const std::size_t nc = cc.size();
  // The fill must precede the loop, which writes only the ten constraint rows of the 14 path
  // columns; what it does not touch stays 0, as the constraints do not depend on means or
  // variances.
  std::fill(cjac.begin(), cjac.end(), 0.0);
  for (int i = 0; i < kConstraints3b; ++i) {
    // Column-major with cc.size() rows, not ten: with 12 slots, constraint 2 by path 3 lands at 2
    // + 12 * 3 = 38.
    for (int k = 0; k < kPathParameters; ++k) cjac[i + nc * k] = paths.constraints[i][k];
  }
  return fit;
}

void fun3b(double& fx, std::span<const double> xall, std::span<double> cc) {
  host::count_full_evaluation();
  // parms_ is passed as the receiving area, so after the call it holds the path model of this
  // xall.
  const FamilyFit fit = likelihood_3b(xall, correlation_area(), cc, parms_, family_area_data(),
                                      goodness_of_fit_switch(), shared_family_likelihood());
  publish(fit, fx);
}

void fun3b_gradient(double& fx,
                    std::span<const double> xall,
                    std::span<double> gx,
                    std::span<double> cc,
                    std::span<double> cjac) {
  host::count_gradient_evaluation();
  const FamilyFit fit =
      likelihood_3b_gradient(xall, correlation_area(), cc, parms_, family_area_data(),
                             shared_family_likelihood(), gx, cjac);
  publish(fit, fx);
}

}  // namespace loomkin::models

// Entry points with pointer arguments, forwarding through the same wrapper templates as model 3A.
extern "C" void fun3b_(
    double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc) {
  loomkin::models::exported_model_function<loomkin::models::fun3b>(fx, xall, nall, cc, nc);
}

extern "C" void fun3bg_(double* fx,
                        const double* xall,
                        const int32_t* nall,
                        double* gx,
                        double* cc,
                        const int32_t* nc,
                        double* cjac) {
  loomkin::models::exported_model_gradient<loomkin::models::fun3b_gradient>(fx, xall, nall, gx, cc,
                                                                            nc, cjac);
}
