// One evaluation of the model 3A likelihood on a full family area, beside a
// loop that does only the per-family part (deviations and quadratic forms)
// with every family's inverse computed beforehand. Their ratio is the price
// of building and decomposing the covariance matrices at every evaluation;
// the last benchmark times the two alternately, so that neither runs with
// the caches warmed by itself alone, and reports their fastest times and
// the ratio of those.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "models/likelihood_3a.h"
#include "models/pd_inverse.h"
#include "simulated_families.h"

namespace {

namespace models = loomkin::models;
using loomkin::bench::SimulatedFamilies;

const std::vector<double> kParameters3a{0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                                        1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                                        0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};

// Q = d' A d for the symmetric n x n matrix A held compactly in both
// triangles, from its upper triangle.
double quadratic_form(const double* a, int n, const double* d) {
  double q = 0.0;
  for (int j = 0; j < n; ++j) {
    const double* column = a + static_cast<std::ptrdiff_t>(j) * n;
    double above = 0.0;
    for (int i = 0; i < j; ++i) above += column[i] * d[i];
    q += d[j] * (2.0 * above + column[j] * d[j]);
  }
  return q;
}

// Every family's inverse and log-determinant, computed once.
struct PrecomputedInverses {
  std::vector<double> inverses;
  std::vector<std::size_t> offsets;
  std::vector<double> logdets;

  PrecomputedInverses(const SimulatedFamilies& data, const std::vector<double>& xall) {
    std::array<double, 36> cordat{};
    models::set_correlations_3a(xall, cordat);
    const models::NormalModel model{std::span(xall).subspan<0, 6>(),
                                    std::span(xall).subspan<6, 6>(), cordat};
    const models::CovarianceTable table = models::covariance_table(model);
    constexpr int kLd = models::kMaxFamilyValues;
    std::vector<double> sigma(kLd * kLd), v(kLd * kLd), e(kLd);
    for (std::int32_t f = 0; f < data.families; ++f) {
      const std::int32_t* c = &data.counts[6 * f];
      const int n = c[0] + c[1] + c[2] + c[3] + c[4] + c[5];
      models::fill_covariance(c, n, table, {sigma.data(), kLd});
      offsets.push_back(inverses.size());
      inverses.resize(inverses.size() + static_cast<std::size_t>(n) * n);
      double logdet = 0.0;
      models::pd_inverse({sigma.data(), kLd}, n, {inverses.data() + offsets.back(), n},
                         {v.data(), kLd}, std::span(e).first(n), logdet);
      logdets.push_back(logdet);
    }
  }

  double evaluate(const SimulatedFamilies& data, std::span<const double> means) const {
    std::array<double, models::kMaxFamilyValues> deviations{};
    double fx = 0.0;
    std::size_t read = 0;
    for (std::int32_t f = 0; f < data.families; ++f) {
      const std::int32_t* c = &data.counts[6 * f];
      int n = 0;
      for (int v = 0; v < 6; ++v) {
        for (int m = 0; m < c[v]; ++m) {
          deviations[n++] = static_cast<double>(data.values[read++]) - means[v];
        }
      }
      fx += 0.5 * (quadratic_form(&inverses[offsets[f]], n, deviations.data()) + logdets[f]);
    }
    return fx;
  }
};

double fun3a_once() {
  double fx = 0.0;
  std::array<double, 1> cc{};
  models::fun3a(fx, kParameters3a, cc);
  return fx;
}

void BM_Fun3aEvaluation(benchmark::State& state) {
  const SimulatedFamilies& data = loomkin::bench::full_family_area();
  data.store_in_family_area();
  for (auto _ : state) benchmark::DoNotOptimize(fun3a_once());
  state.counters["families"] = data.families;
  state.counters["values"] = static_cast<double>(data.values.size());
}
BENCHMARK(BM_Fun3aEvaluation)->Unit(benchmark::kMicrosecond);

// The evaluation with its gradient (the polish's and the verdict's).
void BM_Fun3aGradient(benchmark::State& state) {
  const SimulatedFamilies& data = loomkin::bench::full_family_area();
  data.store_in_family_area();
  std::array<double, 30> gx{};
  std::array<double, 1> cc{};
  for (auto _ : state) {
    double fx = 0.0;
    std::array<double, 30> cjac{};
    models::fun3a_gradient(fx, kParameters3a, gx, cc, cjac);
    benchmark::DoNotOptimize(fx);
  }
  state.counters["families"] = data.families;
}
BENCHMARK(BM_Fun3aGradient)->Unit(benchmark::kMicrosecond);

void BM_QuadraticFormsOnly(benchmark::State& state) {
  const SimulatedFamilies& data = loomkin::bench::full_family_area();
  const PrecomputedInverses precomputed(data, kParameters3a);
  for (auto _ : state) {
    benchmark::DoNotOptimize(precomputed.evaluate(data, std::span(kParameters3a).first(6)));
  }
}
BENCHMARK(BM_QuadraticFormsOnly)->Unit(benchmark::kMicrosecond);

void BM_Fun3aOverQuadraticFormsOnly(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const SimulatedFamilies& data = loomkin::bench::full_family_area();
  data.store_in_family_area();
  const PrecomputedInverses precomputed(data, kParameters3a);
  double fastest_fun3a = 1e30, fastest_forms = 1e30;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(fun3a_once());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(precomputed.evaluate(data, std::span(kParameters3a).first(6)));
    const auto t2 = Clock::now();
    const double a = std::chrono::duration<double, std::micro>(t1 - t0).count();
    const double b = std::chrono::duration<double, std::micro>(t2 - t1).count();
    fastest_fun3a = std::min(fastest_fun3a, a);
    fastest_forms = std::min(fastest_forms, b);
    state.SetIterationTime((a + b) * 1e-6);
  }
  state.counters["fun3a_us"] = fastest_fun3a;
  state.counters["forms_only_us"] = fastest_forms;
  state.counters["ratio"] = fastest_fun3a / fastest_forms;
}
BENCHMARK(BM_Fun3aOverQuadraticFormsOnly)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
