#include "models/family_likelihood.h"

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

[[noreturn]] void stop_on_family(std::string_view label, std::int32_t family) {
  host::message(label, family);
  host::stop();
}

// Number of values of the family, after checking each count.
std::int32_t value_count(const std::int32_t* counts, std::int32_t family) {
  std::int32_t n = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    if (counts[v] < 0) stop_on_family("FUN: NEGATIVE COUNT OF VALUES IN FAMILY", family);
    // Each count is capped before it is added, so the sum cannot overflow.
    n += counts[v] > kMaxFamilyValues ? kMaxFamilyValues + 1 : counts[v];
  }
  if (n > kMaxFamilyValues) stop_on_family("FUN: MORE THAN 30 VALUES IN FAMILY", family);
  return n;
}

std::uint32_t count_key(const std::int32_t* counts) {
  std::uint32_t key = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    key |= static_cast<std::uint32_t>(counts[v]) << (kCountBits * v);
  }
  return key;
}

}  // namespace

FamilyLikelihood::FamilyLikelihood(std::int32_t max_families, std::int32_t max_values)
    : max_families_(max_families),
      max_values_(max_values),
      slot_mask_(std::bit_ceil(2u * static_cast<std::uint32_t>(max_families) + 1u) - 1u),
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

void FamilyLikelihood::build_covariance(const std::int32_t* counts,
                                        std::int32_t n,
                                        const NormalModel& model) {
  std::array<int, kMaxFamilyValues> variable{};
  std::array<int, kMaxFamilyValues> member{};
  int entry = 0;
  for (int v = 0; v < kFamilyVariables; ++v) {
    for (int m = 0; m < counts[v]; ++m, ++entry) {
      variable[entry] = v;
      member[entry] = m;
    }
  }
  const auto correlation = [&](int i, int j) { return model.correlations[6 * j + i]; };
  const Matrix sigma{sigma_.data(), kMaxFamilyValues};
  for (int b = 0; b < n; ++b) {
    const int j = variable[b];
    for (int a = 0; a < b; ++a) {
      const int i = variable[a];
      double r;
      if (i == j) {
        r = correlation(i, i);  // two children
      } else if (i == kPC && j == kIC && member[a] == member[b]) {
        r = correlation(kIC, kPC);  // one child's phenotype and index
      } else {
        r = correlation(i, j);
      }
      sigma(a, b) = r * sd_[i] * sd_[j];
    }
    sigma(b, b) = model.variances[j];
  }
}

const FamilyLikelihood::Decomposition& FamilyLikelihood::decomposition(const std::int32_t* counts,
                                                                       std::int32_t n,
                                                                       const NormalModel& model,
                                                                       bool gof_on) {
  const std::uint32_t key = count_key(counts);
  std::uint32_t s = (key * 2654435761u) & slot_mask_;
  while (slots_[s].stamp == stamp_) {
    if (slots_[s].key == key) return decompositions_[slots_[s].index];
    s = (s + 1u) & slot_mask_;
  }
  slots_[s] = Slot{key, stamp_, static_cast<std::int32_t>(decompositions_used_)};
  Decomposition& d = decompositions_[decompositions_used_++];
  d.n = n;
  d.offset = inverses_used_;
  inverses_used_ += static_cast<std::size_t>(n) * n;

  build_covariance(counts, n, model);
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
  for (int v = 0; v < kFamilyVariables; ++v) sd_[v] = std::sqrt(model.variances[v]);

  FamilyFit fit;
  std::size_t read = 0;
  for (std::int32_t f = 0; f < data.families; ++f) {
    const std::int32_t* counts =
        data.counts.data() + static_cast<std::size_t>(f) * kFamilyVariables;
    const std::int32_t n = value_count(counts, f + 1);
    if (read + static_cast<std::size_t>(n) > data.values.size()) {
      stop_on_family("FUN: FAMILY VALUES RUN PAST THE FAMILY AREA IN FAMILY", f + 1);
    }
    const Decomposition& d = decomposition(counts, n, model, gof.on);
    if (d.status != 0) ++fit.not_positive_definite;

    int entry = 0;
    for (int v = 0; v < kFamilyVariables; ++v) {
      for (int m = 0; m < counts[v]; ++m) {
        deviations_[entry++] = static_cast<double>(data.values[read++]) - model.means[v];
      }
    }
    const double q = quadratic_form(inverses_.data() + d.offset, n, deviations_.data());
    fit.neg_log_likelihood += 0.5 * (q + d.logdet);
    if (gof.on) {
      write_fit_line(gof.unit, f + 1, n, q,
                     std::span(deviations_.data(), static_cast<std::size_t>(n)), d.sum);
    }
  }
  return fit;
}

}  // namespace loomkin::models
