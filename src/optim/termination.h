// Termination codes IDG of the optimizer and their messages.
#pragma once

#include <cstdint>
#include <string_view>

namespace loomkin::optim {

enum class Termination : std::int32_t {
  max_accuracy = 0,          // central differences: accepted step below TMIN
  not_downhill = 1,          // central differences: PTG >= 0
  rounding_errors = 2,       // central differences: no lower value on the line
  update_failed = 3,         // the B-matrix update failed
  converged = 4,             // abs(PTG) <= TOL
  zero_gradient = 5,         // the gradient is exactly zero
  iteration_limit = 6,       // MAXIT iterations
  zero_direction = 7,        // with bounds, a direction component is exactly zero
  no_parameters = 8,         // nothing (left) to iterate
  set_to_bound = 9,          // a parameter was fixed at a bound and IQOB != 0
  constraint_tolerance = 10  // the violation still exceeds EPSCC after 10 NC cycles
};

inline constexpr int kMessageLength = 62;

// The message of IDG 0..10, blank-padded to 62 characters; empty otherwise.
std::string_view termination_message(std::int32_t idg);

inline std::int32_t code(Termination t) { return static_cast<std::int32_t>(t); }

}  // namespace loomkin::optim
