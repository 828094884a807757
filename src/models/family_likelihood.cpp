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

}  // namespace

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

FamilyLikelihood::FamilyLikelihood(std::int32_t max_families, std::int32_t max_values)
    : max_families_(max_families),
      max_values_(max_values),
      slot_mask_(std::bit_ceil(2u * static_cast<std::uint32_t>(max_families) + 1u) - 1u),
      slot_shift_(64 - std::countr_zero(slot_mask_ + 1u)),
      slots_(slot_mask_ + 1u, Slot{0, 0, 0}),
      decompositions_(static_cast<std::size_t>(max_families)),
      decomposition_of_(static_cast<std::size_t>(max_families)),
      classified_counts_(static_cast<std::size_t>(max_families) * kFamilyVariables),
      // Each distinct count vector comes from a family that reads its n values
      // and needs n*n <= 30*n elements, so 30 per value is enough.
      factors_(static_cast<std::size_t>(max_values) * kMaxFamilyValues),
      kept_(factors_.size()),
      running_(static_cast<std::size_t>(max_values)),
      moments_(factors_.size()),
      deviation_sums_(running_.size()) {}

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
  // longest leading block.
  const Decomposition* source = nullptr;
  int shared = 0;
  for (const Decomposition* other = decompositions_.data(); other != &d && shared < n; ++other) {
    if (other->status != 0) continue;
    // The first variable on which the counts differ, from the lowest
    // differing bit of the keys; the vectors are distinct, so there is one.
    const int v = std::countr_zero(d.key ^ other->key) / kCountBits;
    const int prefix = d.first_entry[v] + std::min(d.counts[v], other->counts[v]);
    if (prefix > shared) {
      shared = prefix;
      source = other;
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
  d.status = factor_columns(u, n, shared, logdet, running) ? 0 : kNotPositiveDefinite;
  if (d.status == 0) {
    d.logdet = logdet;
    for (int col = shared; col < n; ++col) {
      for (int row = 0; row <= col; ++row) x(row, col) = u(row, col);
    }
    invert_factor_columns(x, n, shared);
  } else {
    const Matrix v{vectors_.data(), kMaxFamilyValues};
    const std::span e(eigenvalues_.data(), static_cast<std::size_t>(n));
    d.logdet = floored_eigen(sigma, n, x, v, e);
    for (int k = 0; k < n; ++k) {
      const double scale = 1.0 / std::sqrt(e[k]);
      for (int i = 0; i < n; ++i) x(i, k) = v(i, k) * scale;
    }
  }
}

void FamilyLikelihood::prepare(const FamilyData& data, const NormalModel& model, bool gof_on) {
  if (data.families < 0 || data.families > max_families_ ||
      static_cast<std::size_t>(data.families) * kFamilyVariables > data.counts.size()) {
    host::message("FUN: NUMBER OF FAMILIES OUT OF RANGE", data.families);
    host::stop();
  }
  if (data.values.size() > static_cast<std::size_t>(max_values_)) {
    host::message("FUN: FAMILY VALUES EXCEED THE WORK SPACE");
    host::stop();
  }
  // Families already checked and sorted keep their classes: the look-ups are
  // made again only when the counts change.
  if (!classified(data)) classify(data);
  table_ = covariance_table(model);
  for (std::size_t i = 0; i < decompositions_used_; ++i) build(decompositions_[i], gof_on);
}

FamilyFit FamilyLikelihood::sum_families(const FamilyData& data,
                                         const NormalModel& model,
                                         GoodnessOfFit gof,
                                         bool moments) {
  if (moments) {
    std::fill_n(moments_.begin(), factors_used_, 0.0);
    std::fill_n(deviation_sums_.begin(), running_used_, 0.0);
  }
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
    if (moments) {
      const Matrix m{moments_.data() + decomposed.offset, entry};
      double* sums = deviation_sums_.data() + decomposed.running_offset;
      for (int b = 0; b < entry; ++b) {
        sums[b] += d[b];
        for (int a = 0; a <= b; ++a) m(a, b) += d[a] * d[b];
      }
    }
  }
  return fit;
}

FamilyFit FamilyLikelihood::evaluate(const FamilyData& data,
                                     const NormalModel& model,
                                     GoodnessOfFit gof) {
  prepare(data, model, gof.on);
  return sum_families(data, model, gof, false);
}

void FamilyLikelihood::add_gradient(const Decomposition& d,
                                    CovarianceTable& sensitivity,
                                    NormalModelGradient& gradient) {
  const int n = d.n;
  const ConstMatrix moment{moments_.data() + d.offset, n};
  const Matrix p{inverse_.data(), kMaxFamilyValues};
  const Matrix work{product_.data(), kMaxFamilyValues};
  const Matrix gs{matrix_gradient_.data(), kMaxFamilyValues};
  const auto families = static_cast<double>(d.families);
  if (d.status == 0) {
    positive_definite_gradient(ConstMatrix{kept_.data() + d.offset, n}, n, families, moment, p,
                               work, gs);
  } else {
    // The eigen-decomposition is made again: the kept vectors lost the signs
    // of the eigenvalues.
    fill_covariance(d.counts.data(), n, table_, Matrix{sigma_.data(), kMaxFamilyValues});
    const Matrix v{vectors_.data(), kMaxFamilyValues};
    const std::span e(eigenvalues_.data(), static_cast<std::size_t>(n));
    eigen_decomposition(ConstMatrix{sigma_.data(), kMaxFamilyValues}, n, gs, v, e);
    fallback_gradient(ConstMatrix{sigma_.data(), kMaxFamilyValues}, v, e, n, families, moment, p,
                      work, gs);
  }
  add_table_sensitivity(d.counts.data(), n, gs, sensitivity);
  // dF/d(mean of v) = -(sum over the entries a of v of (P s)_a), s the sum of
  // the deviations.
  const double* sums = deviation_sums_.data() + d.running_offset;
  int a = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    for (int m = 0; m < d.counts[v]; ++m, ++a) {
      double ps = 0.0;
      for (int b = 0; b < n; ++b) ps += p(a, b) * sums[b];
      gradient.means[v] -= ps;
    }
  }
}

FamilyFit FamilyLikelihood::evaluate_with_gradient(const FamilyData& data,
                                                   const NormalModel& model,
                                                   NormalModelGradient& gradient) {
  prepare(data, model, false);
  const FamilyFit fit = sum_families(data, model, {}, true);
  gradient = NormalModelGradient{};
  CovarianceTable sensitivity{};
  for (std::size_t i = 0; i < decompositions_used_; ++i) {
    add_gradient(decompositions_[i], sensitivity, gradient);
  }
  add_model_gradient(model, sensitivity, gradient);
  return fit;
}

}  // namespace loomkin::models
