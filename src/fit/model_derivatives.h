// The exact first derivatives of a path model for the optimizer's
// gradients, in place of its difference quotients.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fit/polish.h"
#include "optim/evaluation.h"

namespace loomkin::fit {

// The model's gradient function (model_gradient) over NALL parameters and NC
// constraints; with `guarded`, as the polished fit's model function gives
// it, FX is a quiet NaN wherever a family's matrix gives no likelihood (see
// positive_definite_guard.h).
class PathModelDerivatives final : public optim::ModelDerivatives {
 public:
  PathModelDerivatives(ModelGradient gradient, std::size_t nall, std::size_t nc, bool guarded);

  double evaluate(std::span<const double> xall, std::span<double> cc) override;
  std::span<const double> gradient() const override { return gx_; }
  std::span<const double> jacobian() const override { return cjac_; }

 private:
  ModelGradient gradient_;
  bool guarded_;
  std::vector<double> gx_, cjac_;
};

}  // namespace loomkin::fit
