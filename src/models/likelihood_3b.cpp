#include "models/likelihood_3b.h"

#include <algorithm>

#include "host/console.h"
#include "host/stop.h"
#include "models/model_areas.h"
#include "models/path_model_3b.h"
#include "models/shared_likelihood.h"

namespace loomkin::models {

FamilyFit likelihood_3b(std::span<const double> xall,
                        std::span<double, 36> cordat,
                        std::span<double> cc,
                        loomkin_parms& parms,
                        const FamilyData& data,
                        GoodnessOfFit gof,
                        FamilyLikelihood& work) {
  if (xall.size() != static_cast<std::size_t>(kParameters3b)) {
    host::message("FUN: NALL INCONSISTENT");
    host::stop();
  }
  if (cc.size() < static_cast<std::size_t>(kConstraints3b)) {
    host::message("FUN: FEWER CONSTRAINT SLOTS THAN THE 10 OF THE MODEL",
                  static_cast<std::int32_t>(cc.size()));
    host::stop();
  }
  rhinit(xall.first<kPathParameters>(), parms);
  set_correlations_3b(parms, cordat);
  const NormalModel model{xall.subspan<kPathParameters, 6>(),
                          xall.subspan<kPathParameters + 6, 6>(), cordat};
  const FamilyFit fit = work.evaluate(data, model, gof);
  constr(parms, cc.first<kConstraints3b>());
  std::fill(cc.begin() + kConstraints3b, cc.end(), 0.0);
  return fit;
}

void fun3b(double& fx, std::span<const double> xall, std::span<double> cc) {
  const FamilyFit fit = likelihood_3b(xall, correlation_area(), cc, parms_, family_area_data(),
                                      goodness_of_fit_switch(), shared_family_likelihood());
  publish(fit, fx);
}

}  // namespace loomkin::models

extern "C" void fun3b_(
    double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc) {
  loomkin::models::exported_model_function<loomkin::models::fun3b>(fx, xall, nall, cc, nc);
}
