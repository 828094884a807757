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
#include "models/near_singular.h"

namespace loomkin::models {

inline constexpr int kFamilyVariables = 6;   // PF IF PM IM PC IC
inline constexpr int kMaxFamilyValues = 30;  // order of the family matrices

// Which state of a family store a view shows: two views with the same known
// version hold the same families, so what was derived from one serves the
// other. An unknown version (the default) matches none.
struct DataVersion {
  bool known = false;
  std::uint64_t writes = 0;  // of the store by the library
  std::uint64_t calls = 0;   // into the library from outside, which may write it
  bool operator==(const DataVersion& other) const {
    return known && other.known && writes == other.writes && calls == other.calls;
  }
};

// The families as the family data area holds them: counts(6f + v) values of
// variable v in family f (0-based), the values family after family and within
// a family variable after variable.
struct FamilyData {
  std::span<const float> values;
  std::span<const std::int32_t> counts;
  std::int32_t families = 0;
  DataVersion version{};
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
  // Families whose matrix is positive definite but nearly singular (see
  // near_singular.h): no likelihood where the fit guards against that.
  std::int32_t near_singular = 0;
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

// Completes the decomposition of the n x n matrix in the upper triangle of
// `sigma` whose factor `u` holds its columns before `shared` already (their
// log-pivots summed in `logdet`): on exit `u` is the Cholesky factor and `x`
// its inverse X (both upper triangular), `logdet` ln det, and the result 0;
// or, for a matrix that is not positive definite, `x` holds the eigenvectors
// scaled by 1/sqrt of the floored eigenvalues, `logdet` their log-sum, and
// the result is kNotPositiveDefinite. `running` as for factor_columns; `v`,
// `e` work space.
int complete_decomposition(ConstMatrix sigma,
                           int n,
                           int shared,
                           Matrix u,
                           Matrix x,
                           double& logdet,
                           std::span<double> running,
                           Matrix v,
                           std::span<double> e);

// The term of a group of `families` families with centred scatter `scatter`
// (upper triangle) and mean deviation e = m - mu, for the decomposition
// `kept` (compact n x n) of status `status` that complete_decomposition
// gives: 0.5 * (families * logdet + tr(P S) + families * e' P e).
double group_term(const double* kept,
                  int n,
                  int status,
                  double families,
                  double logdet,
                  ConstMatrix scatter,
                  const double* e);

// How the model functions add up the families' terms: from the count-vector
// groups, or family by family in storage order (the sum as the first
// versions of the program made it, to the last bit).
enum class FamilySummation { groups, per_family };

// The work space of the evaluation. Within one evaluation the covariance
// matrix of a family depends only on its count vector, so each distinct
// vector (a group of families) is built and decomposed once, whatever the
// family order, and its decomposition, log-determinant, element sum and
// status serve every family of the group.
//
// The families of a group g, n_g of them, enter -ln L only through their
// mean vector m_g and their centred scatter S_g (both in double, in two
// passes over the stored values): the group's term is
// 0.5 * (n_g ln det Sigma_g + tr(P_g S_g) + n_g (m_g - mu)' P_g (m_g - mu)),
// P_g the inverse, so an evaluation costs the same for any number of
// families with the same count vectors. The per-family sum in storage order
// (evaluate) gives the goodness-of-fit lines and is the reference the
// grouped value agrees with to rounding.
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
// The families are sorted under their count vectors (and the counts checked)
// again only when the counts differ from those of the previous evaluation,
// and the group statistics computed again only when the data's version is
// unknown or differs from that of the previous evaluation; the
// decompositions are made anew at every evaluation. The work space grows
// only when the data change, never within an evaluation.
class FamilyLikelihood {
 public:
  // Room for `families` families at first; the work space grows with the
  // data (when they change, never within an evaluation).
  explicit FamilyLikelihood(std::int32_t families);

  // Stops on family data that are not consistent (a number of families
  // below 0 or beyond the counts, a count below 0, more than
  // kMaxFamilyValues values in a family, counts that run past the values).
  // With `gof` on, writes the goodness-of-fit line of every family.
  FamilyFit evaluate(const FamilyData& data, const NormalModel& model, GoodnessOfFit gof);

  // The same from the group statistics (equal to rounding, the count of
  // families that are not positive definite the same), or exactly evaluate's
  // value when the summation is per_family. With `gof` on, the goodness-of-
  // fit lines of the families are written too.
  FamilyFit evaluate_grouped(const FamilyData& data, const NormalModel& model, GoodnessOfFit gof);

  // evaluate_grouped's value (bit for bit) with its gradient, from the group
  // statistics; no goodness-of-fit lines. Where a family's matrix is not
  // positive definite the gradient is that of the eigenvalue fallback (see
  // covariance_gradient.h).
  FamilyFit evaluate_with_gradient(const FamilyData& data,
                                   const NormalModel& model,
                                   NormalModelGradient& gradient);

  // The distinct count vectors of the latest data.
  std::size_t groups() const { return decompositions_used_; }

  // How evaluate_grouped and evaluate_with_gradient add up -ln L (groups
  // unless set otherwise).
  void set_summation(FamilySummation summation) { summation_ = summation; }
  FamilySummation summation() const { return summation_; }

 private:
  friend class StepEvaluator;

  // A distinct count vector and, once built, its decomposition.
  struct Decomposition {
    std::uint32_t key;  // the count vector, five bits a count
    std::array<std::int32_t, kFamilyVariables> counts;
    std::array<std::int32_t, kFamilyVariables> first_entry;  // of each variable
    std::int32_t n;
    std::int32_t status;
    std::size_t offset;          // of the compact n x n matrices in factors_, kept_, scatter_
    std::size_t running_offset;  // of the n running log-determinants in running_,
                                 // and of the n group means in group_means_
    std::int32_t families;       // with this count vector
    std::int32_t prefix_source;  // the earlier group sharing the longest leading block, or -1
    std::int32_t prefix_length;  // the entries it shares
    double logdet;
    double sum;
    NearSingularity singularity;  // of a positive-definite matrix
  };
  struct Slot {
    std::uint32_t key;
    std::uint32_t stamp;  // the slot is filled by the latest classify() iff stamp == stamp_
    std::int32_t index;
  };

  // Checks every family and sorts it under its count vector, numbered in
  // order of first appearance; remembers the counts for the next call.
  void classify(const FamilyData& data);
  // Room for the per-family arrays and the groups of `families` families.
  void room_for_families(std::int32_t families);
  bool classified(const FamilyData& data) const;
  static int shared_prefix(const Decomposition& d, const Decomposition& other);
  std::int32_t find_or_add(std::uint32_t key, const std::int32_t* counts, std::int32_t n);
  void build(Decomposition& d, bool gof_on);
  // Checks the data against the work space, sorts the families (with
  // `grouped` also the group statistics) as far as the data changed, and
  // decomposes every group's matrix.
  void prepare(const FamilyData& data, const NormalModel& model, bool gof_on, bool grouped);
  void summarize_groups(const FamilyData& data);
  // The families in storage order, with their goodness-of-fit lines while
  // `gof` is on.
  FamilyFit sum_families(const FamilyData& data, const NormalModel& model, GoodnessOfFit gof);
  FamilyFit sum_groups(const NormalModel& model);
  double group_term_at(const Decomposition& g, const NormalModel& model) const;
  void add_gradient(const Decomposition& d,
                    const NormalModel& model,
                    CovarianceTable& sensitivity,
                    NormalModelGradient& gradient);

  FamilySummation summation_ = FamilySummation::groups;
  std::uint32_t stamp_ = 0;
  std::uint32_t slot_mask_ = 0;  // slots - 1, the slots being a power of 2
  int slot_shift_ = 64;          // 64 - log2(slots)
  std::vector<Slot> slots_;
  std::vector<Decomposition> decompositions_;
  std::size_t decompositions_used_ = 0;
  std::vector<std::int32_t> decomposition_of_;  // per family, in decompositions_
  // The counts classify() last sorted; the classes stay valid while the
  // family data hold the same counts.
  std::vector<std::int32_t> classified_counts_;
  std::int32_t classified_families_ = -1;
  std::size_t classified_values_ = 0;
  std::vector<double> factors_;      // U of a positive-definite matrix
  std::vector<double> kept_;         // X = U^-1, or the scaled eigenvectors
  std::vector<double> running_;      // log-determinant after each column of U
  std::vector<double> scatter_;      // of each group (upper triangles, compact n x n)
  std::vector<double> group_means_;  // of each group's values
  DataVersion grouped_version_{};    // of the data summarize_groups() last saw
  std::size_t factors_used_ = 0;
  std::size_t running_used_ = 0;
  CovarianceTable table_{};
  std::array<double, kFamilyVariables> log_variances_{};  // of the model's variances
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> sigma_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> vectors_{};
  std::array<double, kMaxFamilyValues> eigenvalues_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> inverse_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> product_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> matrix_gradient_{};
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> moment_{};
};

}  // namespace loomkin::models
