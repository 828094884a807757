#include "models/family_statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "loomkin/models.h"

namespace loomkin::models {
namespace {

constexpr int kMaxIterations = 100;
constexpr double kConvergence = 1.0e-4;
constexpr double kAboveLowerBound = 0.05;

[[noreturn]] void inconsistent(std::string_view what) {
  host::message(what);
  host::stop();
}

// Sums of one variable over the families. Values enter shifted by the
// variable's first value, which leaves every statistic unchanged and keeps
// the sums of squares free of cancellation when the mean is large.
struct VariableSums {
  double shift = 0;
  bool shifted = false;
  double s1 = 0, s2 = 0, between = 0;
  int families = 0;
};

class Merlin {
 public:
  Merlin(const FamilyValues& data, const FamilyStatistics& out)
      : data_(data), out_(out), nv_(data.variables) {}

  void run(std::span<float> standardized) {
    clear();
    first_pass();
    means_and_variances();
    for (int v = 0; v < nv_; ++v) rho_[v] = intraclass(v);
    family_mean_products();
    family_mean_correlations();
    paired_correlations();
    if (!standardized.empty()) standardize_values(standardized);
    for (int v = 0; v < nv_; ++v) r(v, v) = rho_[v];
  }

 private:
  double& r(int i, int j) { return out_.r[static_cast<std::size_t>(j) * out_.ldr + i]; }
  std::int32_t& n(int i, int j) { return out_.n[static_cast<std::size_t>(j) * out_.ldr + i]; }
  // Variable by variable, counts apart from means: the intraclass iterations
  // read one variable's counts and means over and over, which then lie
  // together in memory, 12 bytes a family.
  std::size_t at(int f, int v) const {
    return static_cast<std::size_t>(v) * static_cast<std::size_t>(data_.families) + f;
  }
  int count(int f, int v) const { return counts_[at(f, v)]; }
  double mean(int f, int v) const { return means_[at(f, v)]; }
  // The offsets in X of the first value of each variable of family f, the
  // families walked in order from `next`, the offset of family f's first.
  void family_offsets(int f, std::size_t& next, std::vector<std::size_t>& first) const {
    for (int v = 0; v < nv_; ++v) {
      first[v] = next;
      next += static_cast<std::size_t>(count(f, v));
    }
  }

  void clear() {
    for (int j = 0; j < nv_; ++j)
      for (int i = 0; i < nv_; ++i) r(i, j) = 0, n(i, j) = 0;
    std::fill_n(out_.observations.begin(), nv_, 0);
    std::fill_n(out_.max_per_family.begin(), nv_, 0);
    sums_.assign(nv_, {});
    rho_.assign(nv_, 0);
    counts_.assign(static_cast<std::size_t>(data_.families) * nv_, 0);
    means_.assign(static_cast<std::size_t>(data_.families) * nv_, 0);
  }

  void first_pass() {
    std::size_t next = 0;
    for (int f = 0; f < data_.families; ++f) {
      for (int v = 0; v < nv_; ++v) {
        const int n = data_.counts[static_cast<std::size_t>(f) * data_.ldn + v];
        counts_[at(f, v)] = n;
        const std::size_t first = next;
        next += n;
        if (n == 0) continue;
        VariableSums& s = sums_[v];
        if (!s.shifted) s.shift = data_.values[first], s.shifted = true;
        double sum = 0, squares = 0;
        for (int k = 0; k < n; ++k) {
          double x = data_.values[first + k] - s.shift;
          sum += x;
          squares += x * x;
        }
        means_[at(f, v)] = sum / n;
        s.s1 += sum;
        s.s2 += squares;
        s.between += sum * sum / n;
        s.families += 1;
        out_.observations[v] += n;
        out_.max_per_family[v] = std::max(out_.max_per_family[v], n);
      }
    }
  }

  void means_and_variances() {
    for (int v = 0; v < nv_; ++v) {
      const VariableSums& s = sums_[v];
      int count = out_.observations[v];
      // The shift is added back only to the mean, since it cancels in the variance, which divides
      // by the full count. Values 4 and 6 give shift 4, s1 = 2, s2 = 4, mean 5 and variance (4 -
      // 2) / 2 = 1.
      out_.mean[v] = count > 0 ? s.shift + s.s1 / count : 0;
      out_.variance[v] = count > 0 ? (s.s2 - s.s1 * s.s1 / count) / count : 0;
    }
  }

  // Iterated estimate of the intraclass correlation, family means weighted by
  // n / (1 + (n - 1) rho). An iterate at or below L = -1/(NMAX - 1), where a
  // weight would divide by zero, is moved to L + 0.05; one above L is kept,
  // also between L and L + 0.05. Iterates stay at or below 1.
  double intraclass(int v) {
    const VariableSums& s = sums_[v];
    int count = out_.observations[v];
    double within = count > s.families ? (s.s2 - s.between) / (count - s.families) : 0;
    int nmax = out_.max_per_family[v];
    const double lower = nmax > 1 ? -1.0 / (nmax - 1) : -1.0;
    double rho = 0.5;
    weights_.resize(static_cast<std::size_t>(std::max(nmax, 0)) + 1);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
      // A family's weight depends on its count alone: one division a count,
      // not one a family (the same value either way).
      for (int k = 1; k <= nmax; ++k) weights_[k] = 1.0 / (rho * (k - 1) + 1.0);
      double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
      const std::int32_t* counts = &counts_[at(0, v)];
      const double* means = &means_[at(0, v)];
      for (int fam = 0; fam < data_.families; ++fam) {
        const int n = counts[fam];
        if (n == 0) continue;
        const double m = means[fam];
        const double w = weights_[static_cast<std::size_t>(n)];
        a += n * w;
        b += w;
        c += n * w * m;
        d += n * w * m * m;
        e += n * w * w;
        f += double(n) * n * w * w;
      }
      double next = 0;
      double g = a != 0 ? a - f / a : 0;
      if (g != 0) {
        double total = within + ((d - c * c / a) - (b - e / a) * within) / g;
        if (total != 0) next = (total - within) / total;
      }
      if (!std::isfinite(next)) next = 0;
      if (next <= lower) next = lower + kAboveLowerBound;
      next = std::min(next, 1.0);
      bool converged = std::fabs(rho - next) < kConvergence;
      rho = next;
      if (converged) break;
    }
    return rho;
  }

  void family_mean_products() {
    std::vector<double> deviation(nv_), mean_shift(nv_);
    for (int v = 0; v < nv_; ++v)
      mean_shift[v] = out_.observations[v] > 0 ? sums_[v].s1 / out_.observations[v] : 0;
    for (int f = 0; f < data_.families; ++f) {
      for (int v = 0; v < nv_; ++v)
        deviation[v] = count(f, v) > 0 ? mean(f, v) - mean_shift[v] : 0;
      for (int i = 0; i < nv_; ++i) {
        int ni = count(f, i);
        if (ni == 0) continue;
        if (ni > 1) {
          r(i, i) += ni * deviation[i] * deviation[i] / ((ni - 1) * rho_[i] + 1);
          n(i, i) += 1;
        }
        for (int j = i + 1; j < nv_; ++j) {
          if (count(f, j) == 0) continue;
          r(i, j) += deviation[i] * deviation[j];
          n(i, j) += 1;
        }
      }
    }
  }

  // A variable with families of two or more values is scaled by the spread
  // of its family means; any other by its standard deviation, so that the
  // correlations do not depend on the units of the data.
  void family_mean_correlations() {
    std::vector<double> scale(nv_);
    for (int i = 0; i < nv_; ++i) {
      if (n(i, i) >= 1) {
        scale[i] = std::sqrt(r(i, i) / n(i, i));
      } else {
        scale[i] = std::sqrt(out_.variance[i]);
        if (out_.observations[i] > 0) r(i, i) = 1;
      }
    }
    for (int i = 0; i < nv_; ++i) {
      for (int j = i + 1; j < nv_; ++j) {
        double t = scale[i] * scale[j];
        r(i, j) = t != 0 && n(i, j) >= 1 ? r(i, j) / n(i, j) / t : 0;
      }
    }
  }

  void paired_correlations() {
    std::size_t next = 0;
    std::vector<std::size_t> first(nv_);
    for (int f = 0; f < data_.families; ++f) {
      family_offsets(f, next, first);
      for (int i = 0; i < nv_; ++i) {
        for (int j = i + 1; j < nv_; ++j) {
          for (int k = 0; k < std::min(count(f, i), count(f, j)); ++k) {
            r(j, i) += (data_.values[first[j] + k] - out_.mean[j]) *
                       (data_.values[first[i] + k] - out_.mean[i]);
            n(j, i) += 1;
          }
        }
      }
    }
    for (int i = 0; i < nv_; ++i) {
      for (int j = i + 1; j < nv_; ++j) {
        double q = std::sqrt(out_.variance[i] * out_.variance[j]);
        if (q == 0 || n(j, i) == 0) {
          r(j, i) = 0;
          continue;
        }
        r(j, i) = r(j, i) / n(j, i) / q;
        if (out_.max_per_family[i] < 2 && out_.max_per_family[j] < 2) r(i, j) = r(j, i);
      }
    }
  }

  void standardize_values(std::span<float> standardized) {
    std::size_t next = 0;
    std::vector<std::size_t> first(nv_);
    for (int f = 0; f < data_.families; ++f) {
      family_offsets(f, next, first);
      for (int v = 0; v < nv_; ++v) {
        double sd = out_.variance[v] > 0 ? std::sqrt(out_.variance[v]) : 1.0;
        for (int k = 0; k < count(f, v); ++k) {
          const std::size_t at = first[v] + k;
          standardized[at] = static_cast<float>((data_.values[at] - out_.mean[v]) / sd);
        }
      }
    }
  }

  const FamilyValues& data_;
  const FamilyStatistics& out_;
  int nv_;
  std::vector<VariableSums> sums_;
  std::vector<double> rho_;
  std::vector<double> weights_;  // intraclass: the weight of a family of each count
  std::vector<std::int32_t> counts_;  // of each family and variable, variable by variable
  std::vector<double> means_;         // the family means less the shift, laid out alike
};

}  // namespace

// Checks the dimensions before reading any count, then adds up the counts to get the number of
// values the data must hold. Zero families give 0.
std::size_t described_values(const FamilyValues& data) {
  if (data.variables < 1 || data.ldn < data.variables || data.families < 0 ||
      static_cast<std::size_t>(data.families) * data.ldn > data.counts.size())
    inconsistent("MERLIN: INCONSISTENT NUMBER OF VARIABLES OR FAMILIES");
  std::size_t total = 0;
  for (int f = 0; f < data.families; ++f) {
    for (int v = 0; v < data.variables; ++v) {
      std::int32_t c = data.counts[static_cast<std::size_t>(f) * data.ldn + v];
      if (c < 0) {
        host::message("MERLIN: NEGATIVE COUNT IN FAMILY", f + 1);
        host::stop();
      }
      total += static_cast<std::size_t>(c);
    }
  }
  return total;
}

void merlin(const FamilyValues& data, const FamilyStatistics& out, std::span<float> standardized) {
  std::size_t nv = static_cast<std::size_t>(std::max(data.variables, 0));
  if (described_values(data) > data.values.size())
    inconsistent("MERLIN: THE COUNTS DESCRIBE MORE VALUES THAN THERE ARE");
  if (out.ldr < data.variables || out.mean.size() < nv || out.variance.size() < nv ||
      out.observations.size() < nv || out.max_per_family.size() < nv ||
      out.r.size() < nv * out.ldr || out.n.size() < nv * out.ldr ||
      (!standardized.empty() && standardized.size() < data.values.size()))
    inconsistent("MERLIN: RESULT ARRAYS TOO SMALL");
  Merlin(data, out).run(standardized);
}

}  // namespace loomkin::models

extern "C" void merlin_(const std::int32_t* nv,
                        double* xmean,
                        double* xvar,
                        std::int32_t* nobs,
                        std::int32_t* maxf,
                        double* r,
                        std::int32_t* n,
                        const std::int32_t* ldr,
                        const std::int32_t* istd,
                        const std::int32_t* nfam,
                        const std::int32_t* nfv,
                        float* x,
                        const std::int32_t* ldn,
                        const std::int32_t* maxfam) {
  using namespace loomkin;
  host::exported([&] {
    auto size = [](std::int32_t a, std::int32_t b) {
      return a > 0 && b > 0 ? static_cast<std::size_t>(a) * static_cast<std::size_t>(b) : 0;
    };
    if (*nfam > *maxfam) {
      host::message("MERLIN: INCONSISTENT NUMBER OF VARIABLES OR FAMILIES");
      host::stop();
    }
    models::FamilyValues data{*nv, *nfam, {nfv, size(*nfam, *ldn)}, *ldn, {}};
    const std::span<float> values(x, models::described_values(data));
    data.values = values;
    std::size_t count = size(*nv, 1);
    models::FamilyStatistics out{
        {xmean, count},       {xvar, count},        {nobs, count}, {maxf, count},
        {r, size(*ldr, *nv)}, {n, size(*ldr, *nv)}, *ldr};
    models::merlin(data, out, *istd == 1 ? values : std::span<float>());
  });
}
