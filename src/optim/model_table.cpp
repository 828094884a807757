#include <array>

#include "host/console.h"
#include "host/stop.h"
#include "optim/model_function.h"

// The models are linked in when their subsystem is part of the build; until
// then the table holds null for them.
namespace loomkin::models {
[[gnu::weak]] void fun3a(double& fx, std::span<const double> xall, std::span<double> cc);
[[gnu::weak]] void fun3b(double& fx, std::span<const double> xall, std::span<double> cc);
}  // namespace loomkin::models

namespace loomkin::optim {

ModelFunction model_function(std::int32_t ifun) {
  const std::array<ModelFunction, 4> table{funalm, fungem, models::fun3a, models::fun3b};
  if (ifun < 1 || ifun > 4) return nullptr;
  ModelFunction f = table[static_cast<std::size_t>(ifun - 1)];
  if (f == nullptr) {
    host::message("ALMINI (ALFUN): MODEL FUNCTION NOT IN THIS BUILD, MODEL NUMBER", ifun);
    host::stop();
  }
  return f;
}

}  // namespace loomkin::optim
