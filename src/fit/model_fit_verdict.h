// The verdict on a model fit at the point it ended at (after the polish when
// that ran): the final-point analysis over the parameters the cards free,
// with the model's exact gradient, and, when asked, its standard errors and
// covariance matrix in place of the optimizer's.
#pragma once

#include <vector>

#include "fit/final_point_analysis.h"
#include "fit/model_fit.h"

namespace loomkin::fit {

struct ModelFitVerdict {
  Verdict verdict;
  // Per XALL parameter: 1 where the final-point covariance was put in the
  // fit's arrays and the parameter is estimated but its standard error is
  // not estimable (at a bound, determined by the active constraints, or not
  // identified). Empty when the optimizer's covariance stays.
  std::vector<char> not_estimable;
  int evaluations = 0;
};

// Judges the fit almize (and the polish) left in `arrays` for model number
// options.ifun (3 or 4). The model areas (parms_, cordat_, posdef_) are as
// they were on entry. With `final_covariance` and a covariance request
// (IVAR != 0), SE and COV (of the parameters with ITP = 1, in their order)
// come from the final-point analysis and options.ivar is 1 when it was
// obtained, -1 when not. Stops for a model without a gradient.
ModelFitVerdict judge_end_point(ModelFitOptions& options,
                                const ModelFitArrays& arrays,
                                bool final_covariance);
// The same with `model` as the model and its gradient.
ModelFitVerdict judge_end_point(ModelFitOptions& options,
                                const ModelFitArrays& arrays,
                                bool final_covariance,
                                const GradientModel& model);

}  // namespace loomkin::fit
