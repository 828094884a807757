/*
 * Wraps each family model in a template instance, which keeps the guarded version a plain function
 * pointer, and judges every evaluation by the family counts it leaves behind.
 */
#include "fit/positive_definite_guard.h"

#include <limits>

#include "fit/model_table.h"
#include "loomkin/models.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "models/shared_likelihood.h"

namespace loomkin::fit {
namespace {

constexpr std::int32_t kModel3a = 3;
constexpr std::int32_t kModel3b = 4;

template <optim::ModelFunction model>
void guarded(double& fx, std::span<const double> xall, std::span<double> cc) {
  model(fx, xall, cc);
  // Must follow the model call, since the counts describe the latest evaluation; CC stays as the
  // model set it.
  if (families_without_likelihood() != 0) fx = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::int32_t families_without_likelihood() {
  return posdef_.count + models::near_singular_families();
}

std::int32_t nearly_singular_families() { return models::near_singular_families(); }

optim::ModelFunction guarded_model_function(std::int32_t ifun) {
  if (ifun == kModel3a) return &guarded<&models::fun3a>;
  if (ifun == kModel3b) return &guarded<&models::fun3b>;
  return model_function(ifun);
}

}  // namespace loomkin::fit
