#include "models/family_statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "host/stop.h"

namespace loomkin::models {
namespace {

constexpr int kNv = 6;
// The order matters: it is the index into a Family, the column of the counts row and the order in
// which a family's values are stored.
enum : int { PF, IF, PM, IM, PC, IC };

using Family = std::array<std::vector<float>, kNv>;

// Deterministic values with some correlation between the variables, all
// multiples of 1/8 so that scaling them by 10 is exact in single precision.
struct Generator {
  // The seed is fixed and the unsigned arithmetic wraps, so each new Generator repeats the same
  // sequence.
  unsigned state = 12345;
  float uniform() {
    state = state * 1103515245u + 12345u;
    // The low 8 bits are dropped because the low bits of such a generator repeat with short
    // periods. The result runs from 0 to 124.875 in steps of 1/8.
    return static_cast<float>((state >> 8) % 1000) / 8.0f;
  }
};

// The sibship sizes are used in rotation: with {1, 2, 3, 0, 2}, family 5 has one child again. The
// list must not be empty, since its size is the divisor of the remainder.
std::vector<Family> make_families(int count, const std::vector<int>& children) {
  Generator g;
  std::vector<Family> families(static_cast<std::size_t>(count));
  for (int f = 0; f < count; ++f) {
    Family& fam = families[f];
    float base = g.uniform();
    fam[PF] = {base + g.uniform()};
    fam[IF] = {fam[PF][0] + g.uniform()};
    // Halving base gives multiples of 1/16, which float still holds exactly, also after scaling by
    // 10.
    fam[PM] = {g.uniform() + base / 2};
    fam[IM] = {fam[PM][0] - g.uniform()};
    for (int k = 0; k < children[f % children.size()]; ++k) {
      fam[PC].push_back(base + g.uniform());
      // back() is the PC value pushed just before, so the two lists keep equal length and entry k
      // of both belongs to the same child.
      fam[IC].push_back(fam[PC].back() + g.uniform());
    }
  }
  return families;
}

struct Computed {
  std::array<double, kNv> mean, variance;
  std::array<std::int32_t, kNv> nobs, maxf;
  std::array<double, kNv * kNv> r;
  std::array<std::int32_t, kNv * kNv> n;
  // Column-major: R(PF, PC) is r[4 * 6 + 0] = r[24], above the diagonal, while R(PC, PF) is r[4].
  double R(int i, int j) const { return r[j * kNv + i]; }
  int N(int i, int j) const { return n[j * kNv + i]; }
};

Computed run_merlin(const std::vector<Family>& families,
                    std::vector<float>* standardized = nullptr) {
  std::vector<std::int32_t> counts;
  std::vector<float> values;
  for (const Family& fam : families)
    for (const auto& v : fam) {
      counts.push_back(static_cast<std::int32_t>(v.size()));
      values.insert(values.end(), v.begin(), v.end());
    }
  Computed c{};
  FamilyValues data{kNv, static_cast<int>(families.size()), counts, kNv, values};
  // Standardized in place, as the exported routine does it.
  merlin(data, {c.mean, c.variance, c.nobs, c.maxf, c.r, c.n, kNv},
         standardized ? std::span<float>(values) : std::span<float>());
  if (standardized) *standardized = values;
  return c;
}

std::vector<double> all_values(const std::vector<Family>& families, int v) {
  std::vector<double> x;
  // Values go in family order and, within a family, in child order. The PC and IC lists of
  // make_families data therefore line up child by child and can be passed to pearson together.
  for (const Family& fam : families) x.insert(x.end(), fam[v].begin(), fam[v].end());
  return x;
}

double two_pass_mean(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v;
  return s / x.size();
}

// The divisor is the number of values, not one less: {1, 3} has mean 2 and squares summing to 2,
// so the variance is 1.
double two_pass_variance(const std::vector<double>& x) {
  double m = two_pass_mean(x), s = 0;
  for (double v : x) s += (v - m) * (v - m);
  return s / x.size();
}

// Both lists need the same length, as only x is measured. The divisors of covariance and variances
// would cancel, so plain sums are enough.
double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = two_pass_mean(x), my = two_pass_mean(y), sxy = 0, sxx = 0, syy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    sxy += (x[k] - mx) * (y[k] - my);
    sxx += (x[k] - mx) * (x[k] - mx);
    syy += (y[k] - my) * (y[k] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

// One-way ANOVA intraclass correlation for families all of size n.
double anova_intraclass(const std::vector<Family>& families, int v) {
  // The size is read from the first family only. At least two families of at least two values are
  // needed, or k - 1 or n - 1 becomes a zero divisor.
  double n = static_cast<double>(families[0][v].size());
  double k = static_cast<double>(families.size());
  std::vector<double> means;
  double within = 0;
  for (const Family& fam : families) {
    double m = 0;
    for (float x : fam[v]) m += x;
    m /= n;
    means.push_back(m);
    for (float x : fam[v]) within += (x - m) * (x - m);
  }
  double grand = two_pass_mean(means), between = 0;
  for (double m : means) between += (m - grand) * (m - grand);
  // For the families {1, 3} and {5, 7}: the means are 2 and 6, between = 8 and within = 4, so msb
  // = 2 * 8 / 1 = 16, msw = 4 / 2 = 2 and the result is 14 / 18.
  double msb = n * between / (k - 1), msw = within / (k * (n - 1));
  return (msb - msw) / (msb + (n - 1) * msw);
}

TEST(FamilyStatistics, OneChildFamiliesGivePearsonCorrelations) {
  auto families = make_families(40, {1});
  Computed c = run_merlin(families);
  for (int v = 0; v < kNv; ++v) {
    auto x = all_values(families, v);
    EXPECT_NEAR(c.mean[v], two_pass_mean(x), 1e-12);
    EXPECT_NEAR(c.variance[v], two_pass_variance(x), 1e-11);
    EXPECT_EQ(c.nobs[v], 40);
    EXPECT_EQ(c.maxf[v], 1);
    EXPECT_EQ(c.R(v, v), 1.0) << v;  // W = 0: intraclass 1
    // No family has two values of one variable, so none counts towards an intraclass correlation.
    EXPECT_EQ(c.N(v, v), 0);
    for (int j = v + 1; j < kNv; ++j) {
      double expected = pearson(x, all_values(families, j));
      EXPECT_NEAR(c.R(v, j), expected, 1e-12) << v << " " << j;  // family-mean / paired
      EXPECT_NEAR(c.R(j, v), expected, 1e-12) << v << " " << j;  // paired
      EXPECT_EQ(c.N(v, j), 40);
      EXPECT_EQ(c.N(j, v), 40);
    }
  }
}

TEST(FamilyStatistics, EqualSibshipsGiveTheAnovaIntraclassCorrelation) {
  auto families = make_families(30, {3});
  Computed c = run_merlin(families);
  EXPECT_NEAR(c.R(PC, PC), anova_intraclass(families, PC), 1e-10);
  EXPECT_NEAR(c.R(IC, IC), anova_intraclass(families, IC), 1e-10);
  // The diagonal counts families, 30, whereas nobs counts values, 30 * 3 = 90, as does the paired
  // PC-IC entry below.
  EXPECT_EQ(c.N(PC, PC), 30);
  EXPECT_EQ(c.maxf[PC], 3);
  EXPECT_EQ(c.nobs[IC], 90);
  // Paired PC-IC: every child with its own index.
  EXPECT_NEAR(c.R(IC, PC), pearson(all_values(families, PC), all_values(families, IC)), 1e-12);
  EXPECT_EQ(c.N(IC, PC), 90);
  // A parent pairs with the first child only.
  std::vector<double> fathers, first_children;
  for (const Family& f : families) fathers.push_back(f[PF][0]), first_children.push_back(f[PC][0]);
  // Means and variances are those of all 90 children although only 30 first children enter the
  // products, so pearson on the two short lists would give a different number.
  double q = std::sqrt(c.variance[PF] * c.variance[PC]);
  double sxy = 0;
  for (std::size_t k = 0; k < fathers.size(); ++k)
    sxy += (fathers[k] - c.mean[PF]) * (first_children[k] - c.mean[PC]);
  EXPECT_NEAR(c.R(PC, PF), sxy / 30 / q, 1e-12);
  EXPECT_EQ(c.N(PC, PF), 30);

  // Family-mean correlations: a sibship's mean deviation d has variance
  // sigma^2 (1 + (n - 1) rho) / n, so the children's scale is the root of the
  // mean of n d^2 / (1 + (n - 1) rho); a parent's scale is its SD.
  auto deviations = [&](int v) {
    std::vector<double> d;
    for (const Family& f : families) {
      double m = 0;
      for (float x : f[v]) m += x;
      d.push_back(m / f[v].size() - two_pass_mean(all_values(families, v)));
    }
    return d;
  };
  auto sibship_scale = [&](int v, const std::vector<double>& d) {
    double rho = anova_intraclass(families, v), s = 0;
    // The 3 and the 2 are n and n - 1 for this test's three-child families.
    for (double x : d) s += 3 * x * x / (1 + 2 * rho);
    return std::sqrt(s / d.size());
  };
  auto dpf = deviations(PF), dpc = deviations(PC), dic = deviations(IC);
  double spc = sibship_scale(PC, dpc), sic = sibship_scale(IC, dic);
  double pf_pc = 0, pc_ic = 0;
  for (int f = 0; f < 30; ++f) pf_pc += dpf[f] * dpc[f], pc_ic += dpc[f] * dic[f];
  EXPECT_NEAR(c.R(PF, PC), pf_pc / 30 / (std::sqrt(c.variance[PF]) * spc), 1e-9);
  EXPECT_NEAR(c.R(PC, IC), pc_ic / 30 / (spc * sic), 1e-9);
  EXPECT_EQ(c.N(PF, PC), 30);
}

TEST(FamilyStatistics, CorrelationsDoNotDependOnTheUnitsOfAVariable) {
  auto families = make_families(50, {1, 2, 3, 0, 2});
  Computed base = run_merlin(families);
  for (int v = 0; v < kNv; ++v) {
    // A fresh copy each time, so that one variable alone is in other units.
    auto scaled = families;
    for (Family& f : scaled)
      for (float& x : f[v]) x *= 10;
    Computed c = run_merlin(scaled);
    for (int k = 0; k < kNv * kNv; ++k) {
      EXPECT_NEAR(c.r[k], base.r[k], 1e-9) << "variable " << v << " entry " << k;
      EXPECT_EQ(c.n[k], base.n[k]);
      EXPECT_LE(std::fabs(c.r[k]), 1.0);
    }
  }
}

TEST(FamilyStatistics, IntraclassIterationStaysAboveTheLowerBound) {
  // Two children whose family means are all equal: the estimate reaches
  // -1/(n - 1) = -1, where the weights divide by zero.
  std::vector<Family> families;
  for (int f = 0; f < 6; ++f) {
    Family fam;
    fam[PF] = {float(f)};
    // Family 0 has {5, 5} and family 5 has {0, 10}: the mean is 5 throughout and all the spread
    // lies within families. The variables not set stay empty.
    fam[PC] = {float(5 - f), float(5 + f)};
    families.push_back(fam);
  }
  Computed c = run_merlin(families);
  // The result is the bound -1 plus a margin of 0.05.
  EXPECT_DOUBLE_EQ(c.R(PC, PC), -0.95);
  for (double r : c.r) EXPECT_TRUE(std::isfinite(r));
  EXPECT_EQ(c.R(PF, PC), 0.0);  // every family mean of PC is the overall mean
}

// Eight children in four pairs: the estimate lies between L = -1 and
// L + 0.05 and is kept. With equal sibships it has the closed form of the
// one-way analysis of variance: rho = 1 - W/V, W the within-family mean
// square and V = W (1 - 1/n) + the variance of the family means.
TEST(FamilyStatistics, AnEstimateJustAboveTheLowerBoundIsKept) {
  const std::array<std::array<float, 2>, 4> pairs = {
      {{10.20f, 9.80f}, {11.80f, 7.80f}, {11.50f, 8.50f}, {10.70f, 9.70f}}};
  std::vector<Family> families;
  double within = 0, mean_of_means = 0;
  std::vector<double> means;
  for (const auto& p : pairs) {
    Family fam;
    fam[PC] = {p[0], p[1]};
    families.push_back(fam);
    const double m = (double(p[0]) + double(p[1])) / 2;
    within += (p[0] - m) * (p[0] - m) + (p[1] - m) * (p[1] - m);
    means.push_back(m);
    mean_of_means += m / 4;
  }
  // Eight values less four family means. The squares sum to 0.08 + 8 + 4.5 + 0.5 = 13.08, which
  // gives 3.27.
  within /= 8 - 4;
  double between = 0;
  for (double m : means) between += (m - mean_of_means) * (m - mean_of_means) / (4 - 1);
  // The family means 10, 9.8, 10 and 10.2 give between = 0.08 / 3 = 0.02667, so the total is 1.635
  // + 0.02667 = 1.66167.
  const double total = within / 2 + between;
  EXPECT_NEAR(within, 3.27, 1e-5);
  EXPECT_NEAR(total, 1.6617, 1e-4);
  const double rho = 1 - within / total;
  EXPECT_NEAR(rho, -0.96790, 5e-6);
  Computed c = run_merlin(families);
  // The value is below -0.95, so an estimate raised to the bound plus 0.05 would fail here.
  EXPECT_NEAR(c.R(PC, PC), rho, 1e-9);
}

TEST(FamilyStatistics, DegenerateDataGiveZeros) {
  // One family: every family-mean deviation is 0.
  auto one = make_families(1, {3});
  Computed c = run_merlin(one);
  EXPECT_EQ(c.R(PC, PC), 0.0);
  EXPECT_EQ(c.R(PF, PC), 0.0);
  // The variance is taken over the three children and does not vanish with a single family.
  EXPECT_NEAR(c.variance[PC], two_pass_variance(all_values(one, PC)), 1e-12);
  EXPECT_EQ(c.R(PF, PF), 0.0);  // a single value per variable: G = 0
  // No values of the children's variables at all.
  auto childless = make_families(5, {0});
  c = run_merlin(childless);
  // With no observations the mean is set to 0 instead of the NaN that 0 / 0 would give.
  EXPECT_EQ(c.mean[PC], 0.0);
  EXPECT_EQ(c.variance[IC], 0.0);
  EXPECT_EQ(c.R(PC, PC), 0.0);
  EXPECT_EQ(c.R(PF, PC), 0.0);
  EXPECT_EQ(c.R(IC, PC), 0.0);
  EXPECT_EQ(c.nobs[PC], 0);
}

TEST(FamilyStatistics, StandardizesTheValuesWhenAsked) {
  auto families = make_families(10, {2});
  std::vector<float> values;
  Computed c = run_merlin(families, &values);
  // First family: PF, IF, PM, IM, two PC, two IC.
  const Family& f = families[0];
  EXPECT_FLOAT_EQ(values[0], float((f[PF][0] - c.mean[PF]) / std::sqrt(c.variance[PF])));
  EXPECT_FLOAT_EQ(values[5], float((f[PC][1] - c.mean[PC]) / std::sqrt(c.variance[PC])));
  EXPECT_FLOAT_EQ(values[7], float((f[IC][1] - c.mean[IC]) / std::sqrt(c.variance[IC])));
}

TEST(FamilyStatistics, RefusesInconsistentCounts) {
  std::vector<std::int32_t> counts{1, 2, -1};
  std::vector<float> values(3);
  Computed c{};
  FamilyStatistics out{c.mean, c.variance, c.nobs, c.maxf, c.r, c.n, kNv};
  EXPECT_THROW(merlin({3, 1, counts, 3, values}, out), host::Stop);
  counts[2] = 1;
  EXPECT_THROW(merlin({3, 1, counts, 3, std::span<float>(values).first(2)}, out), host::Stop);
  EXPECT_THROW(merlin({3, 2, counts, 3, values}, out), host::Stop);
}

}  // namespace
}  // namespace loomkin::models
