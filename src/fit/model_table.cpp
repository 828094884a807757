// The model numbers of the optimizer's interface: the test problems of optim/
// and the two path models of models/; the gradients of the path models.
#include "fit/model_table.h"

#include <array>

#include "fit/polish.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"

namespace loomkin::fit {

optim::ModelFunction model_function(std::int32_t ifun) {
  static constexpr std::array<optim::ModelFunction, 4> kTable{optim::funalm, optim::fungem,
                                                              models::fun3a, models::fun3b};
  if (ifun < 1 || ifun > 4) return nullptr;
  return kTable[static_cast<std::size_t>(ifun - 1)];
}

ModelGradient model_gradient(std::int32_t ifun) {
  if (ifun == 3) return models::fun3a_gradient;
  if (ifun == 4) return models::fun3b_gradient;
  return nullptr;
}

}  // namespace loomkin::fit
