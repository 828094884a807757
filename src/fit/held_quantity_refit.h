// Refits of a fitted analysis with a derived quantity (a function of the
// parameters: a contrast such as FF - FM, a variance component of model 3B)
// held at a value: SLSQP with exact model gradients over the parameters the
// cards free, within their bounds, under the model's constraints in the
// sense of INLC and the cards' equalities, with the quantity's equality as
// one more constraint; on copies, so that the fit stays as it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fit/model_fit.h"
#include "fit/profile_interval.h"

namespace loomkin::fit {

struct DerivedQuantity {
  std::string name;
  std::function<double(std::span<const double> xall)> value;
};

class HeldQuantityRefit {
 public:
  // `fitted` as for HeldParameterRefit; `fx` the model value at the
  // estimates.
  HeldQuantityRefit(const ModelFitOptions& options,
                    const ModelFitArrays& fitted,
                    DerivedQuantity quantity);

  // -2 ln L re-optimised with the quantity at `value`, from the nearest
  // point already refitted. Judged, the refit converged when the minimizer
  // did with the quantity's equality and the model's constraints met.
  HeldValue operator()(double value, bool judged);
  // The same from the estimates, whatever was refitted before: a fit of its
  // own, for checks.
  HeldValue from_estimates(double value);

  double at_estimates() const;
  const std::vector<double>& point() const { return xall_; }

 private:
  HeldValue refit(double value, std::vector<double> start);

  ModelFitOptions options_;
  const ModelFitArrays& fitted_;
  DerivedQuantity quantity_;
  std::vector<double> xall_;
  std::vector<std::pair<double, std::vector<double>>> refitted_;
};

}  // namespace loomkin::fit
