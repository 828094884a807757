// The doubling/halving line search of the inner minimizer (step).
#pragma once

#include <cstdint>

#include "optim/evaluation.h"
#include "optim/matrix_view.h"

namespace loomkin::optim {

enum class StepResult : std::int32_t {
  success = 0,
  no_lower_value = -1,  // X and F unchanged
  short_step = -2       // a lower value with a step below TMIN
};

// Searches from X (value F) along P starting with the step T; XT is scratch
// for the trial points. A trial is accepted only when it is lower than the
// value it is compared with, so a value that is not a number never counts as
// progress. With IBND > 0 the doubling stops before the step TBND.
StepResult line_search(const Evaluator& eval,
                       double& f,
                       VectorView x,
                       VectorView xt,
                       VectorView p,
                       double& t,
                       double tmin,
                       double tbnd,
                       std::int32_t ibnd);

}  // namespace loomkin::optim
