#include "models/family_likelihood.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "host/console.h"
#include "host/stop.h"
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

void fill_covariance(const std::int32_t* counts,
                     std::int32_t n,
                     const CovarianceTable& table,
                     Matrix sigma) {
  std::array<int, kMaxFamilyValues> variable{};
  int entry = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    for (int m = 0; m < counts[v]; ++m) variable[entry++] = v;
  }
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
      // Each distinct count vector comes from a family that reads its n values
      // and needs n*n <= 30*n elements, so 30 per value is enough.
      inverses_(static_cast<std::size_t>(max_values) * kMaxFamilyValues) {}

void FamilyLikelihood::start_evaluation() {
  if (++stamp_ == 0) {  // the stamps wrapped: empty every slot for real
    for (Slot& slot : slots_) slot.stamp = 0;
    stamp_ = 1;
  }
  decompositions_used_ = 0;
  inverses_used_ = 0;
}

const FamilyLikelihood::Decomposition& FamilyLikelihood::decomposition(const std::int32_t* counts,
                                                                       std::uint32_t key,
                                                                       std::int32_t n,
                                                                       bool gof_on) {
  // Fibonacci hashing: the high bits of the product depend on every count.
  std::uint32_t s =
      static_cast<std::uint32_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> slot_shift_);
  while (slots_[s].stamp == stamp_) {
    if (slots_[s].key == key) return decompositions_[slots_[s].index];
    s = (s + 1u) & slot_mask_;
  }
  slots_[s] = Slot{key, stamp_, static_cast<std::int32_t>(decompositions_used_)};
  Decomposition& d = decompositions_[decompositions_used_++];
  d.n = n;
  d.offset = inverses_used_;
  inverses_used_ += static_cast<std::size_t>(n) * n;

  fill_covariance(counts, n, table_, Matrix{sigma_.data(), kMaxFamilyValues});
  const ConstMatrix sigma{sigma_.data(), kMaxFamilyValues};
  d.sum = gof_on ? element_sum(sigma, n) : 0.0;
  d.status = pd_inverse(sigma, n, Matrix{inverses_.data() + d.offset, n},
                        Matrix{vectors_.data(), kMaxFamilyValues},
                        std::span(eigenvalues_.data(), static_cast<std::size_t>(n)), d.logdet);
  return d;
}

FamilyFit FamilyLikelihood::evaluate(const FamilyData& data,
                                     const NormalModel& model,
                                     GoodnessOfFit gof) {
  if (data.families < 0 || data.families > max_families_ ||
      static_cast<std::size_t>(data.families) * kFamilyVariables > data.counts.size()) {
    host::message("FUN: NUMBER OF FAMILIES OUT OF RANGE", data.families);
    host::stop();
  }
  if (data.values.size() > static_cast<std::size_t>(max_values_)) {
    host::message("FUN: FAMILY VALUES EXCEED THE WORK SPACE");
    host::stop();
  }
  start_evaluation();
  table_ = covariance_table(model);

  // Locals the compiler can keep in registers across the stores to d.
  std::array<double, kFamilyVariables> means;
  std::copy(model.means.begin(), model.means.end(), means.begin());
  std::array<double, kMaxFamilyValues> d;
  const float* values = data.values.data();
  FamilyFit fit;
  std::size_t read = 0;
  const Decomposition* previous = nullptr;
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
    if (read + n > data.values.size()) {
      stop_on_family("FUN: FAMILY VALUES RUN PAST THE FAMILY AREA IN FAMILY", f + 1);
    }
    if (previous == nullptr || key != previous_key) {
      previous = &decomposition(counts, key, static_cast<std::int32_t>(n), gof.on);
      previous_key = key;
    }
    const Decomposition& decomposed = *previous;
    if (decomposed.status != 0) ++fit.not_positive_definite;

    int entry = 0;
    for (int v = 0; v < kFamilyVariables; ++v) {
      for (int m = 0; m < counts[v]; ++m) {
        d[entry++] = static_cast<double>(values[read++]) - means[v];
      }
    }
    const double q = quadratic_form(inverses_.data() + decomposed.offset, entry, d.data());
    fit.neg_log_likelihood += 0.5 * (q + decomposed.logdet);
    if (gof.on) {
      write_fit_line(gof.unit, f + 1, entry, q,
                     std::span(d.data(), static_cast<std::size_t>(entry)), decomposed.sum);
    }
  }
  return fit;
}

}  // namespace loomkin::models
