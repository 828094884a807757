// Refits of a fitted analysis with a derived quantity (a function of the
// parameters: a contrast such as FF - FM, a variance component of model 3B)
// held at a value: SLSQP with exact model gradients over the parameters the
// cards free, within their bounds, under the model's constraints in the
// sense of INLC and the cards' equalities, with the quantity's equality as
// one more constraint; on copies, so that the fit stays as it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fit/final_point_analysis.h"
#include "fit/model_fit.h"
#include "fit/polish.h"
#include "fit/profile_interval.h"

namespace loomkin::fit {

struct DerivedQuantity {
  std::string name;
  std::function<double(std::span<const double> xall)> value;
};

// The verdict of an ordinary fit (the final-point analysis over the
// parameters the cards free, within their bounds, under the model's
// constraints as INLC says) on `point` with the quantity held at `value` as
// one more equality constraint, the model and its gradient from
// `gradient`. None where the quantity's gradient vanishes at the point (a
// squared path held at 0): its equality has no tangent space to judge on.
// `fitted` gives the cards' indicators, the bounds, the constraint statuses
// and the units.
std::optional<Verdict> held_quantity_verdict(ModelFitOptions options,
                                             const ModelFitArrays& fitted,
                                             ModelGradient gradient,
                                             const DerivedQuantity& quantity,
                                             double value,
                                             std::span<const double> point);

class HeldQuantityRefit {
 public:
  // `fitted` as for HeldParameterRefit; `fx` the model value at the
  // estimates.
  HeldQuantityRefit(const ModelFitOptions& options,
                    const ModelFitArrays& fitted,
                    DerivedQuantity quantity);

  // -2 ln L re-optimised with the quantity at `value`, from the nearest
  // point already refitted. Judged, the refit converged when the minimizer
  // did with the quantity's equality and the model's constraints met, and
  // the verdict of an ordinary fit on the point (the final-point analysis
  // with the quantity's equality as one more active constraint) says so.
  HeldValue operator()(double value, bool judged);
  // The same from the estimates, whatever was refitted before (judged): a
  // fit of its own, for checks.
  HeldValue from_estimates(double value);
  // The verdict on the last refit's point, the quantity held at `value`.
  std::optional<Verdict> judge(double value);

  double at_estimates() const;
  const std::vector<double>& point() const { return xall_; }

 private:
  HeldValue refit(double value, std::vector<double> start, bool judged);

  ModelFitOptions options_;
  const ModelFitArrays& fitted_;
  DerivedQuantity quantity_;
  std::vector<double> xall_;
  std::vector<std::pair<double, std::vector<double>>> refitted_;
};

}  // namespace loomkin::fit
