// The optimizer's difference-quotient points of model 3A by updating the
// groups' terms, standing for full evaluations of the model function the fit
// uses: the guarded one gives a point with a family matrix that is not
// positive definite or is nearly singular no value, as its full evaluation
// would.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "input/parameter_tables.h"
#include "optim/evaluation.h"

namespace loomkin::fit {

class Model3aSteps final : public optim::CoordinateSteps {
 public:
  explicit Model3aSteps(bool guard) : guard_(guard) {}

  std::span<double> sizes() override { return sizes_; }
  // No values while the likelihood is summed family by family or the
  // goodness-of-fit lines are on (full evaluations write them).
  bool evaluate(std::span<const double> xall, std::size_t set) override;
  std::span<const double> values(std::size_t set) const override { return values_.at(set); }
  // The correlation area and the count of families not positive definite.
  void settle(std::size_t i, std::size_t set) override;

 private:
  static constexpr std::size_t kParameters = input::kModel3aParameters;
  bool guard_;
  std::array<double, kParameters> sizes_{};
  std::array<std::array<double, kParameters>, kSets> values_{};
  using Values = std::array<double, kParameters>;
  std::array<Values, kSets> base_{}, moves_{};
  using Counts = std::array<std::int32_t, kParameters>;
  std::array<Counts, kSets> not_positive_definite_{}, near_singular_{};
};

}  // namespace loomkin::fit
