#include "models/likelihood_3a.h"

#include <algorithm>

#include "host/console.h"
#include "host/stop.h"
#include "input/parameter_tables.h"
#include "models/model_areas.h"
#include "models/shared_likelihood.h"

namespace loomkin::models {
namespace {
constexpr std::size_t kParameters = input::kModel3aParameters;
}  // namespace

void set_correlations_3a(std::span<const double> xall, std::span<double, 36> cordat) {
  const auto at = [&](int i, int j) -> double& { return cordat[6 * j + i]; };
  for (int i = 0; i < kFamilyVariables; ++i) at(i, i) = 1.0;
  std::size_t next = 12;
  for (int i = 0; i < kFamilyVariables; ++i) {
    for (int j = i + 1; j < kFamilyVariables; ++j) at(i, j) = xall[next++];
  }
  at(4, 4) = xall[27];
  at(5, 5) = xall[28];
  at(5, 4) = xall[29];
}

FamilyFit likelihood_3a(std::span<const double> xall,
                        std::span<double, 36> cordat,
                        const FamilyData& data,
                        GoodnessOfFit gof,
                        FamilyLikelihood& work) {
  if (xall.size() != kParameters) {
    host::message("FUN: INTERNAL ERROR");
    host::stop();
  }
  set_correlations_3a(xall, cordat);
  const NormalModel model{xall.subspan<0, 6>(), xall.subspan<6, 6>(), cordat};
  return work.evaluate(data, model, gof);
}

void fun3a(double& fx, std::span<const double> xall, std::span<double> cc) {
  std::fill(cc.begin(), cc.end(), 0.0);
  const FamilyFit fit = likelihood_3a(xall, correlation_area(), family_area_data(),
                                      goodness_of_fit_switch(), shared_family_likelihood());
  publish(fit, fx);
}

}  // namespace loomkin::models

extern "C" void fun3a_(
    double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc) {
  loomkin::models::exported_model_function<loomkin::models::fun3a>(fx, xall, nall, cc, nc);
}
