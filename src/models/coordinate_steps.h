// -ln L at a model and at models that differ from it in one part (one mean,
// one variance or one correlation), as difference quotients need them, by
// updating each group's terms instead of decomposing its matrix again:
//
// - a mean moves only the groups' mean terms;
// - a variance V -> V + h scales the rows and columns of its entries by
//   f = sqrt((V + h) / V): the inverse becomes D^-1 P D^-1 and ln det grows
//   by k ln(f^2) for the k entries of the variable;
// - a correlation between two variables, one of them a parent's (or a
//   child's PC and IC when the group has one child), is a symmetric rank-2
//   change c (x y' + y x') of the matrix, x and y the indicators of the two
//   variables' entries: Woodbury's formula with a 2 x 2 capacitance matrix.
//
// Each value equals a full evaluation at the moved model to rounding. A
// group whose matrix is not positive definite, a correlation among
// siblings, and a change that would move a determinant by more than a factor
// of 2 (a matrix near singular, where the update loses digits) are
// decomposed anew. Groups a step does not touch keep their terms.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "models/family_likelihood.h"

namespace loomkin::models {

enum class ModelPart { mean, variance, correlation };

struct ModelStep {
  ModelPart part;
  int index;  // the variable (0..5) of a mean or a variance; a correlation's
              // position in NormalModel::correlations
  double h;   // the change of that part
};

class StepEvaluator {
 public:
  // One evaluation of `work` at `model` (its result, evaluate_grouped's),
  // then values[s] = -ln L at `model` with steps[s] applied.
  FamilyFit evaluate(FamilyLikelihood& work,
                     const FamilyData& data,
                     const NormalModel& model,
                     std::span<const ModelStep> steps,
                     std::span<double> values);

  // Of each step of the latest evaluate, the families whose matrix is not
  // positive definite at the moved model.
  std::span<const std::int32_t> not_positive_definite() const {
    return {not_positive_definite_.data(), steps_};
  }
  // And those whose matrix is positive definite but nearly singular there
  // (see near_singular.h).
  std::span<const std::int32_t> near_singular() const { return {near_singular_.data(), steps_}; }

 private:
  using Decomposition = FamilyLikelihood::Decomposition;

  // A group's term at the base model with `step` applied.
  void summarize(const FamilyLikelihood& work, std::size_t group, const NormalModel& model);
  double stepped_term(const FamilyLikelihood& work,
                      std::size_t group,
                      const NormalModel& model,
                      const ModelStep& step,
                      const CovarianceTable& stepped_table);
  // Whether the group's matrix at `stepped_table` is nearly singular, the
  // base matrix being positive definite and the step moving one correlation
  // by h among k1 x k2 pairs of entries: by Weyl's inequality that moves the
  // correlation matrix's smallest eigenvalue by at most |h| sqrt(k1 k2), so
  // only a base matrix that close to the floor has its eigenvalues computed.
  bool stepped_below_floor(
      const Decomposition& g, const CovarianceTable& stepped_table, double h, int k1, int k2);
  double decomposed_anew(const FamilyLikelihood& work,
                         const Decomposition& g,
                         const CovarianceTable& stepped_table,
                         const double* e,
                         int first);

  // Of each group at the base model, summed over the entries of each
  // variable (or pair of variables, v1 + 6 v2): P, P o S (elementwise),
  // P o e e', P S P and w = P e, with e = m - mu; and e, tr(P S), e' P e and
  // the group's term.
  struct Sums {
    std::array<double, 36> p, ps, pe, psp;
    std::array<double, 6> w;
    double trace, quadratic, term;
  };
  std::vector<Sums> sums_;
  std::vector<double> e_;
  std::vector<std::int32_t> not_positive_definite_;
  std::vector<std::int32_t> near_singular_;
  std::size_t steps_ = 0;
  std::int32_t status_ = 0;   // of the latest stepped term's matrix
  bool below_floor_ = false;  // that matrix is nearly singular
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> inverse_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> scatter_{};  // mirrored
  std::array<double, kMaxFamilyValues * kFamilyVariables> py_{};       // P U, U the indicators
  std::array<double, kMaxFamilyValues * kFamilyVariables> spy_{};      // S P U
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> sigma_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> factor_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> kept_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> vectors_{};
  std::array<double, kMaxFamilyValues> eigenvalues_{};
};

}  // namespace loomkin::models
