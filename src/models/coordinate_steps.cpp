/*
 * Evaluates a family likelihood at a base model and at a list of models that each differ from it
 * in one mean, variance or correlation. The base evaluation leaves a decomposition per group of
 * families; each group is then condensed into sums over pairs of variables, from which many steps
 * follow in closed form without touching the matrices. Steps that do not fit such a form, or are
 * too large for it, are decomposed anew, continuing the base factor where possible. The summaries
 * must therefore exist before a step is evaluated, and they hold only for the base model they were
 * made from. Two members carry the matrix status of the current group and step back to the main
 * loop.
 */
#include "models/coordinate_steps.h"

#include <algorithm>
#include <cmath>

namespace loomkin::models {
namespace {

constexpr int kPC = 4;  // 0-based variable numbers of the children's variables
constexpr int kIC = 5;
// The two mirror cells of PC and IC mean different things: 6 * 4 + 5 = 29 is the pair within one
// child, while 4 + 6 * 5 = 34 is one child's PC with a sibling's IC.
constexpr int kSameChild = 6 * kPC + kIC;  // cordat(6, 5): one child's PC with its IC

// The model with one part moved, in arrays of its own.
struct SteppedModel {
  std::array<double, kFamilyVariables> means;
  std::array<double, kFamilyVariables> variances;
  std::array<double, kFamilyVariables * kFamilyVariables> correlations;
  SteppedModel(const NormalModel& model, const ModelStep& step) {
    std::copy(model.means.begin(), model.means.end(), means.begin());
    std::copy(model.variances.begin(), model.variances.end(), variances.begin());
    std::copy(model.correlations.begin(), model.correlations.end(), correlations.begin());
    // Just one cell moves, and a correlation's mirror cell stays as it is; the index has to lie
    // within the chosen part.
    const auto at = static_cast<std::size_t>(step.index);
    switch (step.part) {
      case ModelPart::mean:
        means[at] += step.h;
        break;
      case ModelPart::variance:
        variances[at] += step.h;
        break;
      case ModelPart::correlation:
        correlations[at] += step.h;
        break;
    }
  }
  NormalModel view() const { return {means, variances, correlations}; }
};

}  // namespace

void StepEvaluator::summarize(const FamilyLikelihood& work,
                              std::size_t group,
                              const NormalModel& model) {
  const Decomposition& g = work.decompositions_[group];
  const int n = g.n;
  const ConstMatrix x{work.kept_.data() + g.offset, n};
  const Matrix p{inverse_.data(), n};
  const bool triangular = g.status == 0;
  for (int b = 0; b < n; ++b) {
    for (int a = 0; a <= b; ++a) {
      double s = 0.0;
      // P = X X'. When the factorization succeeded X is upper triangular, so row b contributes
      // nothing before column b; otherwise the sum takes all columns.
      for (int k = triangular ? b : 0; k < n; ++k) s += x(a, k) * x(b, k);
      p(a, b) = p(b, a) = s;
    }
  }
  const ConstMatrix upper{work.scatter_.data() + g.offset, n};
  const Matrix scatter{scatter_.data(), n};
  for (int b = 0; b < n; ++b) {
    // The sums below run over full rows and columns, so the upper triangle is mirrored first.
    for (int a = 0; a <= b; ++a) scatter(a, b) = scatter(b, a) = upper(a, b);
  }
  const double* mean = work.group_means_.data() + g.running_offset;
  double* e = e_.data() + g.running_offset;
  const auto variable = entry_variables(g.counts.data());
  for (int a = 0; a < n; ++a) e[a] = mean[a] - model.means[variable[a]];

  Sums& s = sums_[group];
  // These objects are reused between calls and the loops below add to them, so old sums have to go
  // first.
  s.p.fill(0.0);
  s.ps.fill(0.0);
  s.pe.fill(0.0);
  s.psp.fill(0.0);
  s.w.fill(0.0);
  s.trace = 0.0;
  s.quadratic = 0.0;
  // P U and S P U, U (n x 6) the indicators of the variables' entries.
  const Matrix py{py_.data(), n}, spy{spy_.data(), n};
  for (int v = 0; v < kFamilyVariables; ++v) {
    for (int a = 0; a < n; ++a) py(a, v) = 0.0;
  }
  for (int b = 0; b < n; ++b) {
    const int vb = variable[b];
    double w = 0.0;
    for (int a = 0; a < n; ++a) {
      const int cell = variable[a] + kFamilyVariables * vb;
      // Adding up the columns of P that belong to one variable gives P U; the cells of `p` are
      // then U' P U, and `w` becomes U' P e. Mean and correlation steps need these, variance steps
      // the elementwise sums `ps` and `pe`.
      py(a, vb) += p(a, b);
      s.p[cell] += p(a, b);
      s.ps[cell] += p(a, b) * scatter(a, b);
      s.pe[cell] += p(a, b) * e[a] * e[b];
      w += p(a, b) * e[a];
    }
    s.w[vb] += w;
    s.quadratic += w * e[b];
  }
  // The trace of P S is the sum of the elementwise products, as both matrices are symmetric.
  for (double t : s.ps) s.trace += t;
  for (int v = 0; v < kFamilyVariables; ++v) {
    // The column of `spy` for an absent variable keeps old contents; the same test in the next
    // loop keeps it from being read, and its cells of `psp` stay zero.
    if (g.counts[v] == 0) continue;
    for (int a = 0; a < n; ++a) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += scatter(a, k) * py(k, v);
      spy(a, v) = sum;
    }
  }
  for (int v2 = 0; v2 < kFamilyVariables; ++v2) {
    if (g.counts[v2] == 0) continue;
    for (int v1 = 0; v1 < kFamilyVariables; ++v1) {
      if (g.counts[v1] == 0) continue;
      double sum = 0.0;
      for (int a = 0; a < n; ++a) sum += py(a, v1) * spy(a, v2);
      // This is U' P S P U, the part of the scatter term that a correlation step changes.
      s.psp[v1 + kFamilyVariables * v2] = sum;
    }
  }
  // Steps that move nothing in this group return this base term unchanged.
  s.term = work.group_term_at(g, model);
}

FamilyFit StepEvaluator::evaluate(FamilyLikelihood& work,
                                  const FamilyData& data,
                                  const NormalModel& model,
                                  std::span<const ModelStep> steps,
                                  std::span<double> values) {
  // This has to come first: it fills the decompositions, factors and running sums that everything
  // below reads.
  const FamilyFit base = work.evaluate_grouped(data, model, {});
  const std::size_t groups = work.decompositions_used_;
  // The buffers grow but do not shrink, so entries past the current count may be left from an
  // earlier call.
  if (sums_.size() < groups) sums_.resize(groups);
  if (e_.size() < work.running_used_) e_.resize(work.running_used_);
  for (std::size_t i = 0; i < groups; ++i) summarize(work, i, model);

  if (not_positive_definite_.size() < steps.size()) {
    not_positive_definite_.resize(steps.size());
    near_singular_.resize(steps.size());
  }
  steps_ = steps.size();
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const SteppedModel stepped(model, steps[s]);
    // The table depends on the step alone, so one serves all groups.
    const CovarianceTable table = covariance_table(stepped.view());
    double fx = 0.0;
    std::int32_t not_pd = 0, near = 0;
    for (std::size_t i = 0; i < groups; ++i) {
      // An update keeps a positive definite matrix so (its determinant stays
      // positive); only a new decomposition changes the status.
      const Decomposition& g = work.decompositions_[i];
      status_ = g.status;
      below_floor_ = g.singularity.below_floor;
      fx += stepped_term(work, i, stepped.view(), steps[s], table);
      // The counts are in families, not groups: a group of 12 families that fails adds 12.
      if (status_ != 0) not_pd += g.families;
      if (below_floor_) near += g.families;
    }
    values[s] = fx;
    not_positive_definite_[s] = not_pd;
    near_singular_[s] = near;
  }
  return base;
}

double StepEvaluator::decomposed_anew(const FamilyLikelihood& work,
                                      const Decomposition& g,
                                      const CovarianceTable& stepped_table,
                                      const double* e,
                                      int first) {
  const int n = g.n;
  const Matrix sigma{sigma_.data(), kMaxFamilyValues};
  // `first` must not lie after any entry whose covariances moved, since columns before it are
  // taken from the base factor unchecked.
  fill_covariance(g.counts.data(), n, stepped_table, sigma);
  const Matrix u{factor_.data(), n};
  const Matrix x{kept_.data(), n};
  // The leading block before the first moved entry is the base model's: its
  // factor continues, as a factorization from the start would make it.
  const int shared = g.status == 0 ? first : 0;
  double logdet = 0.0;
  if (shared > 0) {
    const ConstMatrix base_u{work.factors_.data() + g.offset, n};
    const ConstMatrix base_x{work.kept_.data() + g.offset, n};
    for (int col = 0; col < shared; ++col) {
      for (int row = 0; row <= col; ++row) {
        u(row, col) = base_u(row, col);
        x(row, col) = base_x(row, col);
      }
    }
    // The sum of the log pivots of the shared columns: with first = 3, columns 0 to 2 are copied
    // and the sum starts from the running value at index 2.
    logdet = work.running_[g.running_offset + static_cast<std::size_t>(shared) - 1];
  }
  for (int col = shared; col < n; ++col) {
    for (int row = 0; row <= col; ++row) u(row, col) = sigma(row, col);
  }
  const int status = complete_decomposition(
      sigma, n, shared, u, x, logdet, {}, Matrix{vectors_.data(), kMaxFamilyValues},
      std::span(eigenvalues_.data(), static_cast<std::size_t>(n)));
  status_ = status;
  // A matrix that was not positive definite is not also counted as near singular.
  below_floor_ =
      status == 0 &&
      near_singularity(
          sigma, logdet - log_diagonal(g.counts.data(), log_variances(stepped_table.variance)), x,
          n, Matrix{inverse_.data(), kMaxFamilyValues}, Matrix{vectors_.data(), kMaxFamilyValues},
          std::span(eigenvalues_.data(), static_cast<std::size_t>(n)))
          .below_floor;
  return group_term(kept_.data(), n, status, static_cast<double>(g.families), logdet,
                    ConstMatrix{work.scatter_.data() + g.offset, n}, e);
}

bool StepEvaluator::stepped_below_floor(
    const Decomposition& g, const CovarianceTable& stepped_table, double h, int k1, int k2) {
  // The step adds h (x y' + y x') to the correlation matrix, whose eigenvalues are 0 and +-|h|
  // sqrt(k1 k2), so the smallest eigenvalue drops by no more than this. With h = 0.001, k1 = 1 and
  // k2 = 4 the reach is 0.002, and a lower bound of 0.05 still leaves 0.048. The eigenvalues are
  // computed only when this bound cannot settle the question.
  const double reach = std::abs(h) * std::sqrt(static_cast<double>(k1) * k2);
  if (g.singularity.lower_bound - reach >= kRelativeEigenvalueFloor) return false;
  const Matrix sigma{sigma_.data(), kMaxFamilyValues};
  fill_covariance(g.counts.data(), g.n, stepped_table, sigma);
  return smallest_correlation_eigenvalue(
             sigma, g.n, Matrix{inverse_.data(), kMaxFamilyValues},
             Matrix{vectors_.data(), kMaxFamilyValues},
             std::span(eigenvalues_.data(), static_cast<std::size_t>(g.n))) <
         kRelativeEigenvalueFloor;
}

double StepEvaluator::stepped_term(const FamilyLikelihood& work,
                                   std::size_t group,
                                   const NormalModel& stepped,
                                   const ModelStep& step,
                                   const CovarianceTable& stepped_table) {
  const Decomposition& g = work.decompositions_[group];
  const Sums& s = sums_[group];
  const double nf = static_cast<double>(g.families);
  const auto at = [](int v1, int v2) { return v1 + kFamilyVariables * v2; };
  // The means do not move here: e is the base model's. `first` is the first
  // entry the step moves.
  const auto anew = [&](int variable) {
    return decomposed_anew(work, g, stepped_table, e_.data() + g.running_offset,
                           g.first_entry[variable]);
  };

  if (step.part == ModelPart::mean) {
    const int v = step.index;
    if (g.counts[v] == 0) return s.term;
    // e -> e - h u, u the indicator of the variable's entries.
    const double q = s.quadratic - 2.0 * step.h * s.w[v] + step.h * step.h * s.p[at(v, v)];
    // The trace carries no factor nf, so the scatter must already be summed over the group's
    // families.
    return 0.5 * (nf * g.logdet + s.trace + nf * q);
  }

  if (step.part == ModelPart::variance) {
    const int v = step.index;
    const int k = g.counts[v];
    if (k == 0) return s.term;
    const double base_variance = stepped.variances[v] - step.h;
    const double ratio = stepped.variances[v] / base_variance;
    // Written so that a ratio that is not a number, zero or negative also leaves the closed form.
    // That form needs P to be the true inverse, hence the test of the status.
    if (g.status != 0 || !(ratio > 0.5 && ratio < 2.0)) return anew(v);
    // Sigma -> D Sigma D, D = f on the variable's entries: P -> D^-1 P D^-1,
    // which scales the (v, other) sums by 1/f and the (v, v) ones by 1/f^2.
    const double inverse_f = 1.0 / std::sqrt(ratio);
    double ps_other = 0.0, pe_other = 0.0;
    for (int u = 0; u < kFamilyVariables; ++u) {
      if (u == v) continue;
      ps_other += s.ps[at(v, u)];
      pe_other += s.pe[at(v, u)];
    }
    // Each pair (v, u) also occurs as (u, v), hence the 2. A ratio of 1.21 gives 1/f = 0.909, once
    // = -0.182 and twice = -0.174.
    const double once = 2.0 * (inverse_f - 1.0), twice = inverse_f * inverse_f - 1.0;
    const double trace = s.trace + once * ps_other + twice * s.ps[at(v, v)];
    const double q = s.quadratic + once * pe_other + twice * s.pe[at(v, v)];
    // Each of the k entries multiplies the determinant by the ratio; log1p keeps the digits of a
    // small step. The scaling leaves the correlation matrix alone, so the base's near-singular
    // flag still holds.
    const double logdet = g.logdet + k * std::log1p(step.h / base_variance);
    return 0.5 * (nf * logdet + trace + nf * q);
  }

  // A correlation: which entries it couples.
  const int cell = step.index;
  int i = cell % kFamilyVariables, j = cell / kFamilyVariables;
  const int pc = g.counts[kPC], ic = g.counts[kIC];
  if (cell == kSameChild) {
    if (std::min(pc, ic) == 0) return s.term;
    // With several children the step moves just the matched pairs and not the whole PC by IC
    // block, so the two-vector update below does not describe it. With one of each, the block is
    // that single pair.
    if (pc != 1 || ic != 1) return anew(kPC);
    i = kPC;
    j = kIC;
  } else if (i == j) {  // between siblings
    // One entry has no sibling to correlate with. With more, the off-diagonal elements move but
    // the variances do not, which again does not fit the update.
    if (g.counts[i] < 2) return s.term;
    return anew(i);
  } else if (i == kPC && j == kIC) {  // one child's PC with a sibling's IC
    // Of the pc * ic pairs, min(pc, ic) belong to one child. For 1 and 1 no sibling pair remains;
    // for 2 and 1 one does.
    if (pc * ic == std::min(pc, ic)) return s.term;
    return anew(kPC);
  } else if (g.counts[i] == 0 || g.counts[j] == 0) {
    return s.term;
  }
  // Either variable would do as the starting point, since each moved element couples an entry of i
  // with one of j.
  if (g.status != 0) return anew(i);

  // Sigma -> Sigma + c (x y' + y x'), x and y the indicators of variables i
  // and j, c = h sd_i sd_j; K = [x y]' P [x y].
  const double c = step.h * std::sqrt(stepped.variances[i]) * std::sqrt(stepped.variances[j]);
  const double k11 = s.p[at(i, i)], k12 = s.p[at(i, j)], k22 = s.p[at(j, j)];
  // det(I + C K), C = [0 c; c 0], less 1.
  const double change = 2.0 * c * k12 + c * c * (k12 * k12 - k11 * k22);
  // Outside this range, where the determinant would halve or at least double, or for a value that
  // is not a number, the group is decomposed instead of updated.
  if (!(change > -0.5 && change < 1.0)) return anew(i);
  const double det = 1.0 + change;
  // M = (I + C K)^-1 C, symmetric; the new inverse is P - Z M Z', Z = P [x y].
  const double m11 = -c * c * k22 / det;
  const double m12 = c * (1.0 + c * k12) / det;
  const double m22 = -c * c * k11 / det;
  const double t1 = s.w[i], t2 = s.w[j];
  // Z' e is (t1, t2) and Z' S Z is held in `psp`, so both corrections need no loop over entries.
  const double q = s.quadratic - (m11 * t1 * t1 + 2.0 * m12 * t1 * t2 + m22 * t2 * t2);
  const double trace =
      s.trace - (m11 * s.psp[at(i, i)] + 2.0 * m12 * s.psp[at(i, j)] + m22 * s.psp[at(j, j)]);
  const double logdet = g.logdet + std::log1p(change);
  // Unlike a variance step, this one changes the correlation matrix, so the base's flag cannot be
  // kept.
  below_floor_ = stepped_below_floor(g, stepped_table, step.h, g.counts[i], g.counts[j]);
  return 0.5 * (nf * logdet + trace + nf * q);
}

}  // namespace loomkin::models
