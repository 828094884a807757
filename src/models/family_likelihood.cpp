#include "models/family_likelihood.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "host/console.h"
#include "host/stop.h"
#include "models/continued_cholesky.h"
#include "models/covariance_gradient.h"
#include "models/pd_inverse.h"

namespace loomkin::models {
namespace {

constexpr int kPC = 4;  // 0-based variable numbers of the children's variables
constexpr int kIC = 5;
constexpr int kCountBits = 5;  // a valid count (0..30) fits in five bits
constexpr auto kMaxCount = static_cast<std::uint32_t>(kMaxFamilyValues);

[[noreturn]] void stop_on_family(std::string_view label, std::int32_t family) {
  host::message(label, family);
  host::stop();
}

// The stop for a family whose counts cannot be a family of the work space.
[[noreturn, gnu::cold]] void stop_on_counts(const std::int32_t* counts, std::int32_t family) {
  for (int v = 0; v < kFamilyVariables; ++v) {
    if (counts[v] < 0) stop_on_family("FUN: NEGATIVE COUNT OF VALUES IN FAMILY", family);
  }
  stop_on_family("FUN: MORE THAN 30 VALUES IN FAMILY", family);
}

// Q = sum over k of (w_k . d)^2, w_k the columns of the compact n x n W;
// with `triangular` W is upper triangular and only its upper triangle is
// read.
double whitened_quadratic_form(const double* w, int n, const double* d, bool triangular) {
  double q = 0.0;
  for (int k = 0; k < n; ++k) {
    const double* column = w + static_cast<std::ptrdiff_t>(k) * n;
    const int rows = triangular ? k + 1 : n;
    double s = 0.0;
    for (int i = 0; i < rows; ++i) s += column[i] * d[i];
    q += s * s;
  }
  return q;
}

// tr(W' S W) = sum over k of w_k' S w_k, S symmetric in the upper triangle
// of `s`, w_k the columns of the compact n x n W (upper triangular with
// `triangular`).
double whitened_trace(const double* w, int n, ConstMatrix s, bool triangular) {
  double trace = 0.0;
  for (int k = 0; k < n; ++k) {
    const double* column = w + static_cast<std::ptrdiff_t>(k) * n;
    const int rows = triangular ? k + 1 : n;
    double sum = 0.0;
    for (int j = 0; j < rows; ++j) {
      double above = 0.0;
      for (int i = 0; i < j; ++i) above += s(i, j) * column[i];
      sum += column[j] * (2.0 * above + s(j, j) * column[j]);
    }
    trace += sum;
  }
  return trace;
}

}  // namespace

int FamilyLikelihood::shared_prefix(const Decomposition& d, const Decomposition& other) {
  // The first variable on which the counts differ, from the lowest differing
  // bit of the keys; the vectors are distinct, so there is one.
  const int v = std::countr_zero(d.key ^ other.key) / kCountBits;
  return d.first_entry[v] + std::min(d.counts[v], other.counts[v]);
}

int complete_decomposition(ConstMatrix sigma,
                           int n,
                           int shared,
                           Matrix u,
                           Matrix x,
                           double& logdet,
                           std::span<double> running,
                           Matrix v,
                           std::span<double> e) {
  if (factor_columns(u, n, shared, logdet, running)) {
    for (int col = shared; col < n; ++col) {
      for (int row = 0; row <= col; ++row) x(row, col) = u(row, col);
    }
    invert_factor_columns(x, n, shared);
    return 0;
  }
  logdet = floored_eigen(sigma, n, x, v, e);
  for (int k = 0; k < n; ++k) {
    const double scale = 1.0 / std::sqrt(e[k]);
    for (int i = 0; i < n; ++i) x(i, k) = v(i, k) * scale;
  }
  return kNotPositiveDefinite;
}

double group_term(const double* kept,
                  int n,
                  int status,
                  double families,
                  double logdet,
                  ConstMatrix scatter,
                  const double* e) {
  const bool triangular = status == 0;
  // tr(P S) and (m - mu)' P (m - mu): sums of non-negative terms.
  // A group of one family has no scatter.
  const double trace = families == 1.0 ? 0.0 : whitened_trace(kept, n, scatter, triangular);
  const double q = whitened_quadratic_form(kept, n, e, triangular);
  return 0.5 * (families * logdet + trace + families * q);
}

CovarianceTable covariance_table(const NormalModel& model) {
  CovarianceTable t{};
  std::array<double, kFamilyVariables> sd;
  for (int v = 0; v < kFamilyVariables; ++v) {
    sd[v] = std::sqrt(model.variances[v]);
    t.variance[v] = model.variances[v];
  }
  const auto correlation = [&](int i, int j) { return model.correlations[6 * j + i]; };
  for (int j = 0; j < kFamilyVariables; ++j) {
    for (int i = 0; i <= j; ++i) t.pair[j][i] = correlation(i, j) * sd[i] * sd[j];
  }
  t.same_child = correlation(kIC, kPC) * sd[kPC] * sd[kIC];
  return t;
}

std::array<int, kMaxFamilyValues> entry_variables(const std::int32_t* counts) {
  std::array<int, kMaxFamilyValues> variable{};
  int entry = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    for (int m = 0; m < counts[v]; ++m) variable[entry++] = v;
  }
  return variable;
}

void fill_covariance(const std::int32_t* counts,
                     std::int32_t n,
                     const CovarianceTable& table,
                     Matrix sigma) {
  const std::array<int, kMaxFamilyValues> variable = entry_variables(counts);
  for (int b = 0; b < n; ++b) {
    const int j = variable[b];
    const auto& row = table.pair[j];
    for (int a = 0; a < b; ++a) sigma(a, b) = row[variable[a]];
    sigma(b, b) = table.variance[j];
  }
  // The k-th PC and the k-th IC value belong to the same child.
  const int first_pc = n - counts[kPC] - counts[kIC];
  for (int k = 0; k < std::min(counts[kPC], counts[kIC]); ++k) {
    sigma(first_pc + k, first_pc + counts[kPC] + k) = table.same_child;
  }
}

FamilyLikelihood::FamilyLikelihood(std::int32_t families) {
  room_for_families(std::max(families, 1));
}

void FamilyLikelihood::room_for_families(std::int32_t families) {
  const auto n = static_cast<std::size_t>(families);
  if (decomposition_of_.size() < n) {
    decomposition_of_.resize(n);
    classified_counts_.resize(n * kFamilyVariables);
  }
  // Fewer groups than families; at least twice as many slots keeps the
  // look-ups short. The groups themselves get room as they are found.
  const std::size_t slots = std::bit_ceil(2u * n + 1u);
  if (slots_.size() >= slots) return;
  slots_.assign(slots, Slot{0, 0, 0});
  stamp_ = 0;
  slot_mask_ = static_cast<std::uint32_t>(slots - 1u);
  slot_shift_ = 64 - std::countr_zero(slots);
}

std::int32_t FamilyLikelihood::find_or_add(std::uint32_t key,
                                           const std::int32_t* counts,
                                           std::int32_t n) {
  // Fibonacci hashing: the high bits of the product depend on every count.
  std::uint32_t s =
      static_cast<std::uint32_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> slot_shift_);
  while (slots_[s].stamp == stamp_) {
    if (slots_[s].key == key) return slots_[s].index;
    s = (s + 1u) & slot_mask_;
  }
  if (decompositions_used_ == decompositions_.size())
    decompositions_.resize(std::max<std::size_t>(64, 2 * decompositions_.size()));
  const auto index = static_cast<std::int32_t>(decompositions_used_++);
  slots_[s] = Slot{key, stamp_, index};
  Decomposition& d = decompositions_[static_cast<std::size_t>(index)];
  d.key = key;
  int first = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    d.counts[v] = counts[v];
    d.first_entry[v] = first;
    first += counts[v];
  }
  d.n = n;
  d.families = 0;
  d.offset = factors_used_;
  factors_used_ += static_cast<std::size_t>(n) * n;
  d.running_offset = running_used_;
  running_used_ += static_cast<std::size_t>(n);
  return index;
}

bool FamilyLikelihood::classified(const FamilyData& data) const {
  const std::size_t n = static_cast<std::size_t>(data.families) * kFamilyVariables;
  return data.families == classified_families_ && data.values.size() == classified_values_ &&
         std::equal(data.counts.begin(), data.counts.begin() + static_cast<std::ptrdiff_t>(n),
                    classified_counts_.begin());
}

void FamilyLikelihood::classify(const FamilyData& data) {
  classified_families_ = -1;
  room_for_families(data.families);
  if (++stamp_ == 0) {  // the stamps wrapped: empty every slot for real
    for (Slot& slot : slots_) slot.stamp = 0;
    stamp_ = 1;
  }
  decompositions_used_ = 0;
  factors_used_ = 0;
  running_used_ = 0;
  std::size_t values_needed = 0;
  std::int32_t previous = -1;
  std::uint32_t previous_key = 0;
  for (std::int32_t f = 0; f < data.families; ++f) {
    const std::int32_t* counts =
        data.counts.data() + static_cast<std::size_t>(f) * kFamilyVariables;
    // The count vector as a key of five bits a count, once every count is
    // known to lie in 0..30 (as unsigned, a negative count is out of range).
    std::uint32_t key = 0;
    std::uint32_t n = 0;
    bool out_of_range = false;
    for (int v = 0; v < kFamilyVariables; ++v) {
      const auto c = static_cast<std::uint32_t>(counts[v]);
      out_of_range |= c > kMaxCount;
      n += c & 0x3Fu;  // no overflow whatever the count; the result is only used in range
      key |= (c & 0x1Fu) << (kCountBits * v);
    }
    if (out_of_range || n > kMaxCount) stop_on_counts(counts, f + 1);
    values_needed += n;
    if (values_needed > data.values.size()) {
      stop_on_family("FUN: FAMILY VALUES RUN PAST THE FAMILY AREA IN FAMILY", f + 1);
    }
    if (previous < 0 || key != previous_key) {
      previous = find_or_add(key, counts, static_cast<std::int32_t>(n));
      previous_key = key;
    }
    decomposition_of_[static_cast<std::size_t>(f)] = previous;
    ++decompositions_[static_cast<std::size_t>(previous)].families;
  }
  // For each group the earlier one that shares the longest leading block
  // (the first such), whose factor its own continues when it is positive
  // definite.
  for (std::size_t i = 0; i < decompositions_used_; ++i) {
    Decomposition& d = decompositions_[i];
    d.prefix_source = -1;
    d.prefix_length = 0;
    for (std::size_t j = 0; j < i && d.prefix_length < d.n; ++j) {
      const int prefix = shared_prefix(d, decompositions_[j]);
      if (prefix > d.prefix_length) {
        d.prefix_length = prefix;
        d.prefix_source = static_cast<std::int32_t>(j);
      }
    }
  }
  // Room for the groups' matrices; it only grows, and only here.
  if (factors_.size() < factors_used_) {
    factors_.resize(factors_used_);
    kept_.resize(factors_used_);
    scatter_.resize(factors_used_);
  }
  if (running_.size() < running_used_) {
    running_.resize(running_used_);
    group_means_.resize(running_used_);
  }
  grouped_version_ = DataVersion{};
  const std::size_t n = static_cast<std::size_t>(data.families) * kFamilyVariables;
  std::copy_n(data.counts.begin(), n, classified_counts_.begin());
  classified_values_ = data.values.size();
  classified_families_ = data.families;
}

void FamilyLikelihood::build(Decomposition& d, bool gof_on) {
  const std::int32_t n = d.n;
  fill_covariance(d.counts.data(), n, table_, Matrix{sigma_.data(), kMaxFamilyValues});
  const ConstMatrix sigma{sigma_.data(), kMaxFamilyValues};
  d.sum = gof_on ? element_sum(sigma, n) : 0.0;

  // The positive-definite decomposition already made that shares the
  // longest leading block: the one classify() found, unless that one is not
  // positive definite at this evaluation.
  const Decomposition* source = nullptr;
  int shared = 0;
  if (d.prefix_source >= 0 && decompositions_[d.prefix_source].status == 0) {
    source = &decompositions_[d.prefix_source];
    shared = d.prefix_length;
  } else {
    for (const Decomposition* other = decompositions_.data(); other != &d && shared < n; ++other) {
      if (other->status != 0) continue;
      const int prefix = shared_prefix(d, *other);
      if (prefix > shared) {
        shared = prefix;
        source = other;
      }
    }
  }

  const Matrix u{factors_.data() + d.offset, n};
  const Matrix x{kept_.data() + d.offset, n};
  const std::span running(running_.data() + d.running_offset, static_cast<std::size_t>(n));
  double logdet = 0.0;
  if (source != nullptr) {
    const ConstMatrix source_u{factors_.data() + source->offset, source->n};
    const ConstMatrix source_x{kept_.data() + source->offset, source->n};
    for (int col = 0; col < shared; ++col) {
      for (int row = 0; row <= col; ++row) {
        u(row, col) = source_u(row, col);
        x(row, col) = source_x(row, col);
      }
    }
    std::copy_n(running_.data() + source->running_offset, shared, running.begin());
    logdet = running[shared - 1];
  }
  for (int col = shared; col < n; ++col) {
    for (int row = 0; row <= col; ++row) u(row, col) = sigma(row, col);
  }
  const Matrix v{vectors_.data(), kMaxFamilyValues};
  const std::span e(eigenvalues_.data(), static_cast<std::size_t>(n));
  d.status = complete_decomposition(sigma, n, shared, u, x, logdet, running, v, e);
  d.logdet = logdet;
  d.singularity = d.status == 0 ? near_singularity(
                                      sigma, logdet - log_diagonal(d.counts.data(), log_variances_),
                                      x, n, Matrix{product_.data(), kMaxFamilyValues}, v, e)
                                : NearSingularity{};
}

void FamilyLikelihood::prepare(const FamilyData& data,
                               const NormalModel& model,
                               bool gof_on,
                               bool grouped) {
  if (data.families < 0 ||
      static_cast<std::size_t>(data.families) * kFamilyVariables > data.counts.size()) {
    host::message("FUN: NUMBER OF FAMILIES OUT OF RANGE", data.families);
    host::stop();
  }
  // Data of the version already summarized need no look at all; otherwise
  // families already checked and sorted keep their classes: the look-ups are
  // made again only when the counts change.
  const bool same_data = data.version == grouped_version_ &&
                         data.families == classified_families_ &&
                         data.values.size() == classified_values_;
  if (!same_data && !classified(data)) classify(data);
  if (grouped && !same_data) summarize_groups(data);
  table_ = covariance_table(model);
  log_variances_ = log_variances(model.variances);
  for (std::size_t i = 0; i < decompositions_used_; ++i) build(decompositions_[i], gof_on);
}

void FamilyLikelihood::summarize_groups(const FamilyData& data) {
  std::fill_n(group_means_.begin(), running_used_, 0.0);
  std::fill_n(scatter_.begin(), factors_used_, 0.0);
  const float* values = data.values.data();
  // Two passes in storage order: the means, then the products of the
  // deviations from them.
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t read = 0;
    for (std::int32_t f = 0; f < data.families; ++f) {
      const Decomposition& g = decompositions_[decomposition_of_[f]];
      double* mean = group_means_.data() + g.running_offset;
      if (pass == 0) {
        for (int a = 0; a < g.n; ++a) mean[a] += static_cast<double>(values[read++]);
        continue;
      }
      std::array<double, kMaxFamilyValues> d;
      for (int a = 0; a < g.n; ++a) d[a] = static_cast<double>(values[read++]) - mean[a];
      const Matrix scatter{scatter_.data() + g.offset, g.n};
      for (int b = 0; b < g.n; ++b) {
        for (int a = 0; a <= b; ++a) scatter(a, b) += d[a] * d[b];
      }
    }
    if (pass == 0) {
      for (std::size_t i = 0; i < decompositions_used_; ++i) {
        const Decomposition& g = decompositions_[i];
        double* mean = group_means_.data() + g.running_offset;
        for (int a = 0; a < g.n; ++a) mean[a] /= static_cast<double>(g.families);
      }
    }
  }
  grouped_version_ = data.version;
}

FamilyFit FamilyLikelihood::sum_families(const FamilyData& data,
                                         const NormalModel& model,
                                         GoodnessOfFit gof) {
  // In storage order: deviations, quadratic forms, the sum.
  std::array<double, kFamilyVariables> means;
  std::copy(model.means.begin(), model.means.end(), means.begin());
  std::array<double, kMaxFamilyValues> d;
  const float* values = data.values.data();
  FamilyFit fit;
  std::size_t read = 0;
  for (std::int32_t f = 0; f < data.families; ++f) {
    const std::int32_t* counts =
        data.counts.data() + static_cast<std::size_t>(f) * kFamilyVariables;
    const Decomposition& decomposed = decompositions_[decomposition_of_[f]];
    if (decomposed.status != 0) ++fit.not_positive_definite;
    if (decomposed.singularity.below_floor) ++fit.near_singular;
    int entry = 0;
    for (int v = 0; v < kFamilyVariables; ++v) {
      for (int m = 0; m < counts[v]; ++m) {
        d[entry++] = static_cast<double>(values[read++]) - means[v];
      }
    }
    const double* kept = kept_.data() + decomposed.offset;
    const double q = whitened_quadratic_form(kept, entry, d.data(), decomposed.status == 0);
    fit.neg_log_likelihood += 0.5 * (q + decomposed.logdet);
    if (gof.on) {
      write_fit_line(gof.unit, f + 1, entry, q,
                     std::span(d.data(), static_cast<std::size_t>(entry)), decomposed.sum);
    }
  }
  return fit;
}

double FamilyLikelihood::group_term_at(const Decomposition& g, const NormalModel& model) const {
  const double* mean = group_means_.data() + g.running_offset;
  const auto variable = entry_variables(g.counts.data());
  std::array<double, kMaxFamilyValues> e;
  for (int a = 0; a < g.n; ++a) e[a] = mean[a] - model.means[variable[a]];
  return group_term(kept_.data() + g.offset, g.n, g.status, static_cast<double>(g.families),
                    g.logdet, ConstMatrix{scatter_.data() + g.offset, g.n}, e.data());
}

FamilyFit FamilyLikelihood::sum_groups(const NormalModel& model) {
  FamilyFit fit;
  for (std::size_t i = 0; i < decompositions_used_; ++i) {
    const Decomposition& g = decompositions_[i];
    if (g.status != 0) fit.not_positive_definite += g.families;
    if (g.singularity.below_floor) fit.near_singular += g.families;
    fit.neg_log_likelihood += group_term_at(g, model);
  }
  return fit;
}

FamilyFit FamilyLikelihood::evaluate(const FamilyData& data,
                                     const NormalModel& model,
                                     GoodnessOfFit gof) {
  prepare(data, model, gof.on, false);
  return sum_families(data, model, gof);
}

FamilyFit FamilyLikelihood::evaluate_grouped(const FamilyData& data,
                                             const NormalModel& model,
                                             GoodnessOfFit gof) {
  if (summation_ == FamilySummation::per_family) return evaluate(data, model, gof);
  prepare(data, model, gof.on, true);
  if (gof.on) sum_families(data, model, gof);
  return sum_groups(model);
}

void FamilyLikelihood::add_gradient(const Decomposition& d,
                                    const NormalModel& model,
                                    CovarianceTable& sensitivity,
                                    NormalModelGradient& gradient) {
  const int n = d.n;
  const Matrix p{inverse_.data(), kMaxFamilyValues};
  const Matrix work{product_.data(), kMaxFamilyValues};
  const Matrix gs{matrix_gradient_.data(), kMaxFamilyValues};
  const auto families = static_cast<double>(d.families);
  // M = sum of d d' over the families = S + n e e', e = m - mu.
  const double* mean = group_means_.data() + d.running_offset;
  const auto variable = entry_variables(d.counts.data());
  std::array<double, kMaxFamilyValues> e;
  for (int a = 0; a < n; ++a) e[a] = mean[a] - model.means[variable[a]];
  const ConstMatrix scatter{scatter_.data() + d.offset, n};
  const Matrix moment{moment_.data(), kMaxFamilyValues};
  for (int b = 0; b < n; ++b) {
    for (int a = 0; a <= b; ++a) moment(a, b) = scatter(a, b) + families * e[a] * e[b];
  }
  if (d.status == 0) {
    positive_definite_gradient(ConstMatrix{kept_.data() + d.offset, n}, n, families, moment, p,
                               work, gs);
  } else {
    // The eigen-decomposition is made again: the kept vectors lost the signs
    // of the eigenvalues.
    fill_covariance(d.counts.data(), n, table_, Matrix{sigma_.data(), kMaxFamilyValues});
    const Matrix v{vectors_.data(), kMaxFamilyValues};
    const std::span ev(eigenvalues_.data(), static_cast<std::size_t>(n));
    eigen_decomposition(ConstMatrix{sigma_.data(), kMaxFamilyValues}, n, gs, v, ev);
    fallback_gradient(ConstMatrix{sigma_.data(), kMaxFamilyValues}, v, ev, n, families, moment, p,
                      work, gs);
  }
  add_table_sensitivity(d.counts.data(), n, gs, sensitivity);
  // dF/d(mean of v) = -(sum over the entries a of v of n (P e)_a).
  for (int a = 0; a < n; ++a) {
    double pe = 0.0;
    for (int b = 0; b < n; ++b) pe += p(a, b) * e[b];
    gradient.means[variable[a]] -= families * pe;
  }
}

FamilyFit FamilyLikelihood::evaluate_with_gradient(const FamilyData& data,
                                                   const NormalModel& model,
                                                   NormalModelGradient& gradient) {
  prepare(data, model, false, true);
  const FamilyFit fit =
      summation_ == FamilySummation::per_family ? sum_families(data, model, {}) : sum_groups(model);
  gradient = NormalModelGradient{};
  CovarianceTable sensitivity{};
  for (std::size_t i = 0; i < decompositions_used_; ++i) {
    add_gradient(decompositions_[i], model, sensitivity, gradient);
  }
  add_model_gradient(model, sensitivity, gradient);
  return fit;
}

}  // namespace loomkin::models
