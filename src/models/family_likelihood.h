// -ln L of nuclear families whose measurements are multivariate normal with
// given means, variances and familial correlations, shared by models 3A and
// 3B.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "models/goodness_of_fit.h"
#include "models/matrix_view.h"

namespace loomkin::models {

inline constexpr int kFamilyVariables = 6;   // PF IF PM IM PC IC
inline constexpr int kMaxFamilyValues = 30;  // order of the family matrices

// The families as the family data area holds them: counts(6f + v) values of
// variable v in family f (0-based), the values family after family and within
// a family variable after variable.
struct FamilyData {
  std::span<const float> values;
  std::span<const std::int32_t> counts;
  std::int32_t families = 0;
};

// Means and variances of the six variables and the correlation matrix,
// column-major 6 x 6: correlations[6j + i] is the correlation of variables i
// and j for i < j, [6i + i] that of two children's values of variable i and
// [6*4 + 5] that of one child's PC and IC.
struct NormalModel {
  std::span<const double, kFamilyVariables> means;
  std::span<const double, kFamilyVariables> variances;
  std::span<const double, kFamilyVariables * kFamilyVariables> correlations;
};

// dFX by the means, the variances and the correlations of a NormalModel, the
// correlations at the positions NormalModel reads them (0 at the others).
struct NormalModelGradient {
  std::array<double, kFamilyVariables> means{};
  std::array<double, kFamilyVariables> variances{};
  std::array<double, kFamilyVariables * kFamilyVariables> correlations{};
};

struct FamilyFit {
  double neg_log_likelihood = 0.0;         // without the constant term
  std::int32_t not_positive_definite = 0;  // families whose matrix is not
};

// The covariances that make up every family's covariance matrix: between
// two values of variables i < j (pair[j][i]), between two children's values
// of one variable (pair[i][i]), between one child's PC and IC (same_child),
// and the variances.
struct CovarianceTable {
  std::array<std::array<double, kFamilyVariables>, kFamilyVariables> pair;
  double same_child;
  std::array<double, kFamilyVariables> variance;
};
CovarianceTable covariance_table(const NormalModel& model);

// The variable (0..5) of each entry of the vector of a family with the count
// vector `counts`.
std::array<int, kMaxFamilyValues> entry_variables(const std::int32_t* counts);

// The upper triangle of the covariance matrix of a family with the count
// vector `counts` (n values).
void fill_covariance(const std::int32_t* counts,
                     std::int32_t n,
                     const CovarianceTable& table,
                     Matrix sigma);

// The work space of the evaluation, carved once. Within one evaluation the
// covariance matrix of a family depends only on its count vector, so each
// distinct vector is built and decomposed once, whatever the family order,
// and its decomposition, log-determinant, element sum and status serve every
// family with that vector. Families are still summed in storage order, so the
// result is the one of decomposing every family anew.
//
// A positive-definite matrix S is kept as the inverse X of its Cholesky
// factor (S^-1 = X X'), and Q = |X'd|^2; one that is not, as its
// eigenvectors scaled by the floored eigenvalues, Q = sum over k of
// (v_k . d)^2 / e_k. Both are d' S^-1 d for the inverse (or pseudo-inverse)
// that pd_inverse gives, without the cost of forming it. The leading columns
// of U and X depend only on the leading block of S, which count vectors that
// agree on their first variables share: a new count vector continues the
// factor of the one with the longest such prefix, with the same operations
// a factorization from the start would make.
//
// Sorting the families under their count vectors (and checking the counts)
// is done again only when the counts differ from those of the previous
// evaluation; the decompositions are made anew at every evaluation.
class FamilyLikelihood {
 public:
  FamilyLikelihood(std::int32_t max_families, std::int32_t max_values);

  // Stops on family data beyond the work space (more families or values
  // than it was made for, a count below 0, more than kMaxFamilyValues values
  // in a family, counts that run past the values). With `gof` on, writes the
  // goodness-of-fit line of every family.
  FamilyFit evaluate(const FamilyData& data, const NormalModel& model, GoodnessOfFit gof);

  // The same value (bit for bit) with its gradient; no goodness-of-fit
  // lines. Where a family's matrix is not positive definite the gradient is
  // that of the eigenvalue fallback (see covariance_gradient.h).
  FamilyFit evaluate_with_gradient(const FamilyData& data,
                                   const NormalModel& model,
                                   NormalModelGradient& gradient);

 private:
  // A distinct count vector and, once built, its decomposition.
  struct Decomposition {
    std::uint32_t key;  // the count vector, five bits a count
    std::array<std::int32_t, kFamilyVariables> counts;
    std::array<std::int32_t, kFamilyVariables> first_entry;  // of each variable
    std::int32_t n;
    std::int32_t status;
    std::size_t offset;          // of the compact n x n matrices in factors_, kept_
    std::size_t running_offset;  // of the n running log-determinants in running_,
                                 // and of the n deviation sums in deviation_sums_
    std::int32_t families;       // with this count vector
    double logdet;
    double sum;
  };
  struct Slot {
    std::uint32_t key;
    std::uint32_t stamp;  // the slot is filled by the latest classify() iff stamp == stamp_
    std::int32_t index;
  };

  // Checks every family and sorts it under its count vector, numbered in
  // order of first appearance; remembers the counts for the next call.
  void classify(const FamilyData& data);
  bool classified(const FamilyData& data) const;
  std::int32_t find_or_add(std::uint32_t key, const std::int32_t* counts, std::int32_t n);
  void build(Decomposition& d, bool gof_on);
  void prepare(const FamilyData& data, const NormalModel& model, bool gof_on);
  // The families in storage order; with `moments`, each decomposition also
  // receives the sum of its families' deviations and of their products.
  FamilyFit sum_families(const FamilyData& data,
                         const NormalModel& model,
                         GoodnessOfFit gof,
                         bool moments);
  void add_gradient(const Decomposition& d,
                    CovarianceTable& sensitivity,
                    NormalModelGradient& gradient);

  std::int32_t max_families_;
  std::int32_t max_values_;
  std::uint32_t stamp_ = 0;
  std::uint32_t slot_mask_;  // slots - 1, the slots being a power of 2
  int slot_shift_;           // 64 - log2(slots)
  std::vector<Slot> slots_;
  std::vector<Decomposition> decompositions_;
  std::size_t decompositions_used_ = 0;
  std::vector<std::int32_t> decomposition_of_;  // per family, in decompositions_
  // The counts classify() last sorted; the classes stay valid while the
  // family data hold the same counts.
  std::vector<std::int32_t> classified_counts_;
  std::int32_t classified_families_ = -1;
  std::size_t classified_values_ = 0;
  std::vector<double> factors_;         // U of a positive-definite matrix
  std::vector<double> kept_;            // X = U^-1, or the scaled eigenvectors
  std::vector<double> running_;         // log-determinant after each column of U
  std::vector<double> moments_;         // sum of d d' (upper triangles, compact n x n)
  std::vector<double> deviation_sums_;  // sum of d
  std::size_t factors_used_ = 0;
  std::size_t running_used_ = 0;
  CovarianceTable table_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> sigma_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> vectors_{};
  std::array<double, kMaxFamilyValues> eigenvalues_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> inverse_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> product_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> matrix_gradient_{};
};

}  // namespace loomkin::models
