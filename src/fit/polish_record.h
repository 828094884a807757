// What the second stage of a fit did, for the report line and the run record.
#pragma once

#include <cstdint>

namespace loomkin::fit {

struct PolishRecord {
  bool on = false;               // the stage ran (POLISH=1 and the analysis was fitted)
  double fx_before = 0.0;        // FX at the optimizer's end point
  double fx_after = 0.0;         // FX at the final point (fx_before when nothing improved)
  std::int32_t steps = 0;        // evaluations that lowered the best value so far
  std::int32_t evaluations = 0;  // model evaluations of the stage, with their gradients
  // The optimizer's end point has no value (a family's matrix is not
  // positive definite there): the stage did not run from it.
  bool no_value_at_start = false;
};

}  // namespace loomkin::fit
