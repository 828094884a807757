#include "models/likelihood_3a.h"

#include "host/console.h"
#include "host/stop.h"

namespace loomkin::models {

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
  if (xall.size() != static_cast<std::size_t>(kParameters3a)) {
    host::message("FUN: INTERNAL ERROR");
    host::stop();
  }
  set_correlations_3a(xall, cordat);
  const NormalModel model{xall.subspan<0, 6>(), xall.subspan<6, 6>(), cordat};
  return work.evaluate(data, model, gof);
}

}  // namespace loomkin::models
