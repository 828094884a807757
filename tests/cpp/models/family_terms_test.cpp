#include "models/family_terms.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "models/family_reference.h"
#include "models/model_point.h"

namespace loomkin::models {
namespace {

// Means, variances and correlations at which every family of the fixture
// has a positive-definite matrix.
ModelPoint fixture_point() {
  std::array<double, 30> xall{0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                              1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                              0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};
  return model_point_3a(xall);
}

std::vector<double> flat(const NormalModelGradient& g) {
  std::vector<double> all;
  for (int c = 0; c < kModelCoordinates; ++c) all.push_back(coordinate(g, c));
  return all;
}

// Each family's term and gradient are those of the likelihood of that
// family alone; visited in storage order.
TEST(FamilyTerms, EachFamilyIsTheLikelihoodOfThatFamilyAlone) {
  const reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  const ModelPoint point = fixture_point();
  std::vector<FamilyTerm> terms;
  std::vector<std::vector<double>> gradients;
  visit_family_terms(fixture.view(), point.model(), [&](const FamilyTerm& t) {
    terms.push_back(t);
    gradients.push_back(flat(*t.gradient));
  });
  ASSERT_EQ(terms.size(), static_cast<std::size_t>(fixture.families));
  for (std::int32_t f = 0; f < fixture.families; ++f) {
    EXPECT_EQ(terms[f].family, f);
    const reference::Families one = fixture.single(f);
    FamilyLikelihood alone(1);
    NormalModelGradient g;
    const FamilyFit fit = alone.evaluate_with_gradient(one.view(), point.model(), g);
    EXPECT_NEAR(terms[f].minus_2_ln_l, 2.0 * fit.neg_log_likelihood,
                1e-12 * (1 + std::abs(terms[f].minus_2_ln_l)));
    int n = 0;
    for (int v = 0; v < 6; ++v) n += one.counts[v];
    EXPECT_EQ(terms[f].values, n);
    EXPECT_TRUE(terms[f].positive_definite);
    EXPECT_LT(reference::worst_relative_error(gradients[f], flat(g)), 1e-9) << "family " << f;
  }
}

// A family of one father's phenotype: d2 = (x - mu)^2 / V and the term adds
// ln V; its gradient is -(x - mu) / V by the mean.
TEST(FamilyTerms, OneValueFamilyInClosedForm) {
  reference::Families one;
  one.add({1, 0, 0, 0, 0, 0}, {1.30f});
  const ModelPoint point = fixture_point();
  visit_family_terms(one.view(), point.model(), [&](const FamilyTerm& t) {
    const double d = static_cast<double>(1.30f) - 0.1;
    EXPECT_NEAR(t.d2, d * d / 1.2, 1e-15);
    EXPECT_NEAR(t.minus_2_ln_l, d * d / 1.2 + std::log(1.2), 1e-15);
    EXPECT_NEAR(t.gradient->means[0], -d / 1.2, 1e-15);
    EXPECT_NEAR(t.gradient->variances[0], 0.5 / 1.2 - 0.5 * d * d / (1.2 * 1.2), 1e-15);
  });
}

// The model 3B point: its correlations are the path model's, their
// derivatives those of central differences.
TEST(ModelPoint, PathDerivativesAgreeWithCentralDifferences) {
  std::array<double, 26> xall{0.5, 0.3, 1.1, 0.9, 0.05, 0.1, 0.2, 0.3, 0.25, 0.6, 0.4, 1.0, 0.1,
                              1.0, 0.1, 0.2, 0.3, 0.4,  0.5, 0.6, 1.1, 1.2,  1.3, 1.4, 1.5, 1.6};
  const ModelPoint p = model_point_3b(xall);
  for (int k = 0; k < 14; ++k) {
    const double h = 1e-6;
    auto up = xall, down = xall;
    up[k] += h;
    down[k] -= h;
    const ModelPoint a = model_point_3b(up), b = model_point_3b(down);
    for (int c = 0; c < kModelCoordinates; ++c)
      EXPECT_NEAR(p.derivatives[k][c], (a.values[c] - b.values[c]) / (2 * h), 1e-7)
          << "parameter " << k << " coordinate " << c;
  }
  EXPECT_EQ(p.values[0], 0.1);  // UPF
  EXPECT_EQ(p.values[6], 1.1);  // VPF
  EXPECT_EQ(p.derivatives[14][0], 1.0);
  EXPECT_EQ(p.derivatives[25][11], 1.0);
}

}  // namespace
}  // namespace loomkin::models
