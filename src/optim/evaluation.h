// One evaluation of the model at the iterated parameters (alfun) and the
// penalty sum of the constraints (alfc). Every function value the optimizer
// uses comes from Evaluator::evaluate.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "optim/model_function.h"

namespace loomkin::optim {

// Constraint data, one entry per constraint. An inequality is satisfied when
// CC >= 0, an equality when CC = 0. ICS: 0 equality, 1 inequality, 2 inactive.
struct Constraints {
  std::span<double> cc;     // values of the latest evaluation
  std::span<double> th;     // shifts (theta)
  std::span<double> sg;     // weights (sigma)
  std::span<double> scale;  // scale factors
  std::span<double> thold;  // shifts before the last shift update
  std::span<std::int32_t> ics;
};

// FC = sum of SG * r^2, r = SCALE * CC - TH, over equalities and r < 0.
double penalty_sum(const Constraints& c);

// FX at XALL moved in one entry at a time, as difference quotients need it,
// cheaper than one full evaluation per moved point. Each value stands for a
// full evaluation of the model there (to rounding, with its "no value"). Two
// sets of steps are held at once (a central quotient's two sides).
class CoordinateSteps {
 public:
  static constexpr std::size_t kSets = 2;
  virtual ~CoordinateSteps() = default;
  // One step per XALL entry, set by the caller: 0 for an entry not moved.
  virtual std::span<double> sizes() = 0;
  // FX at `xall` moved by sizes()[i] in entry i alone, for every i with a
  // nonzero size, into values(set); false when no value is given for this
  // point (the full evaluations stand then).
  virtual bool evaluate(std::span<const double> xall, std::size_t set) = 0;
  virtual std::span<const double> values(std::size_t set) const = 0;
  // Leaves the model's shared results as the full evaluation at entry i's
  // point of `set` would leave them.
  virtual void settle(std::size_t i, std::size_t set) = 0;

 protected:
  CoordinateSteps() = default;
  CoordinateSteps(const CoordinateSteps&) = default;
  CoordinateSteps& operator=(const CoordinateSteps&) = default;
};

// The model's exact first derivatives, which take the place of the
// difference quotients of the gradient where given.
class ModelDerivatives {
 public:
  virtual ~ModelDerivatives() = default;
  // FX at `xall`, CC as the model function sets them, and there gradient() =
  // dFX/dXALL (one value per entry) and jacobian() = dCC/dXALL (NC x NALL,
  // column-major).
  virtual double evaluate(std::span<const double> xall, std::span<double> cc) = 0;
  virtual std::span<const double> gradient() const = 0;
  virtual std::span<const double> jacobian() const = 0;

 protected:
  ModelDerivatives() = default;
  ModelDerivatives(const ModelDerivatives&) = default;
  ModelDerivatives& operator=(const ModelDerivatives&) = default;
};

// The frame of one optimizer call: the full parameter vector, the indicators,
// the model and the outputs every evaluation updates.
struct Evaluator {
  std::span<double> xall;
  std::span<const std::int32_t> itp;  // 1 iterated, -k equal to k, else fixed
  ModelFunction model = nullptr;      // nullptr: nothing is called
  std::int32_t inlc = 0;              // 0: constraints ignored
  std::int32_t iout = 6;
  std::int32_t iverb = 0;
  Constraints constraints;
  double* fx = nullptr;  // model value of the latest evaluation
  double* fc = nullptr;  // penalty sum of the latest evaluation
  std::int32_t* nfe = nullptr;
  CoordinateSteps* steps = nullptr;  // nullptr: every point evaluated in full
  ModelDerivatives* derivatives = nullptr;  // nullptr: gradients by difference quotients

  // alfun: fills XALL from X and the equalities, calls the model and returns
  // FXC = FX + FC/2 (FX with INLC = 0). Stops when X does not hold one value
  // per iterated parameter.
  double evaluate(std::span<const double> x) const;


  // FX at X moved in iterated parameter k alone by `dx[k]`, for every k, by
  // the steps: false (nothing done) without steps or where they give no
  // values. A parameter others are equated to moves them too: its dx is
  // left out (it gets 0) and it takes a full evaluation.
  // The values go to `set`.
  bool prepare_steps(std::span<const double> x, std::span<double> dx, std::size_t set) const;
  // FXC at the point of iterated parameter k's step in `set`, counted and
  // traced as evaluate counts and traces it.
  double stepped(std::size_t k, std::size_t set) const;

  // FXC at X with its exact gradient over the iterated parameters in `g`
  // (a parameter's own derivative and those of the parameters equated to
  // it), counted and traced as evaluate counts and traces it. False
  // without derivatives, where the value or the gradient is not finite, and
  // (before any evaluation) where a parameter is equated to a later one that
  // is itself equated, whose value the equality pass takes before it is set.
  bool gradient(std::span<const double> x, std::span<double> g) const;

  // The list-directed label of an evaluation's purpose, written at IVERB >= 5.
  void label(std::string_view text) const;
  void label(std::string_view text, std::int32_t i) const;

 private:
  void fill_xall(std::span<const double> x) const;
  // Sets FX to `value` (the model having set CC), counts and traces the
  // evaluation; returns FXC.
  double record(double value) const;
  // Whether a parameter is equated to entry i.
  bool equated_to(std::size_t i) const;
  // The position in X of the iterated parameter whose value entry i takes
  // in fill_xall (its leader, see equalities.h); kConstant for an entry X
  // does not move.
  static constexpr int kConstant = -1;
  int source_of(std::size_t i) const;
};

}  // namespace loomkin::optim
