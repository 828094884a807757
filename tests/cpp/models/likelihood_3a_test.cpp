#include "models/likelihood_3a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "host/stop.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "models/family_reference.h"
#include "models/pd_inverse.h"

namespace loomkin::models {
namespace {

const char* const kNames[30] = {"UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF",
                                "VPM", "VIM", "VPC", "VIC", "R12", "R13", "R14", "R15",
                                "R16", "R23", "R24", "R25", "R26", "R34", "R35", "R36",
                                "R45", "R46", "R56", "R55", "R66", "R65"};
const char* const kVariables[6] = {"PF", "IF", "PM", "IM", "PC", "IC"};

// A plausible parameter table with every correlation distinct.
std::map<std::string, double> plausible_table() {
  const double values[30] = {0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                             1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                             0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};
  std::map<std::string, double> table;
  for (int k = 0; k < 30; ++k) table[kNames[k]] = values[k];
  return table;
}

std::vector<double> parameter_vector(const std::map<std::string, double>& table) {
  std::vector<double> xall;
  for (const char* name : kNames) xall.push_back(table.at(name));
  return xall;
}

// One family built from the parameter table by name: the value labels, the
// deviations and the covariance matrix.
struct Member {
  int variable;  // 1..6
  int child;     // position among the family's values of that variable
};
struct NormalFamily {
  std::vector<double> d;
  reference::Dense sigma;
};

std::string correlation_name(const Member& a, const Member& b) {
  if (a.variable == b.variable)
    return "R" + std::to_string(a.variable) + std::to_string(a.variable);
  const Member& lo = a.variable < b.variable ? a : b;
  const Member& hi = a.variable < b.variable ? b : a;
  if (lo.variable == 5 && hi.variable == 6) return lo.child == hi.child ? "R65" : "R56";
  return "R" + std::to_string(lo.variable) + std::to_string(hi.variable);
}

std::vector<NormalFamily> normal_families(const reference::Families& fam,
                                          const std::map<std::string, double>& table) {
  std::vector<NormalFamily> out;
  std::size_t read = 0;
  for (std::int32_t f = 0; f < fam.families; ++f) {
    std::vector<Member> members;
    NormalFamily nf;
    for (int v = 1; v <= 6; ++v) {
      for (int k = 0; k < fam.counts[6 * f + v - 1]; ++k) {
        members.push_back({v, k});
        nf.d.push_back(fam.values[read++] - table.at(std::string("U") + kVariables[v - 1]));
      }
    }
    const auto variance = [&](int v) { return table.at(std::string("V") + kVariables[v - 1]); };
    nf.sigma.assign(members.size(), std::vector<double>(members.size()));
    for (std::size_t a = 0; a < members.size(); ++a) {
      for (std::size_t b = 0; b < members.size(); ++b) {
        nf.sigma[a][b] = a == b ? variance(members[a].variable)
                                : table.at(correlation_name(members[a], members[b])) *
                                      std::sqrt(variance(members[a].variable)) *
                                      std::sqrt(variance(members[b].variable));
      }
    }
    out.push_back(nf);
  }
  return out;
}

// Sum over the families of -ln of the multivariate normal density, without
// the constant.
double reference_neg_log_likelihood(const reference::Families& fam,
                                    const std::map<std::string, double>& table) {
  double fx = 0.0;
  for (const NormalFamily& nf : normal_families(fam, table)) {
    const reference::Gaussian g = reference::gaussian_terms(nf.sigma, nf.d);
    fx += 0.5 * (g.q + g.logdet);
  }
  return fx;
}

class Likelihood3a : public ::testing::Test {
 protected:
  reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  std::array<double, 36> cordat{};
  FamilyLikelihood work{100, 1000};

  FamilyFit fit(const std::vector<double>& xall, const reference::Families& fam) {
    return likelihood_3a(xall, cordat, fam.view(), {}, work);
  }
};

TEST_F(Likelihood3a, FixtureCoversTheFamilyShapes) {
  ASSERT_EQ(fixture.families, 10);
  bool one_member = false, children_with_and_without_index = false, two_paired = false;
  for (int f = 0; f < fixture.families; ++f) {
    const auto* c = &fixture.counts[6 * f];
    int n = 0;
    for (int v = 0; v < 6; ++v) n += c[v];
    one_member |= n == 1;
    children_with_and_without_index |= c[4] > c[5] && c[5] > 0;
    two_paired |= c[4] >= 2 && c[5] >= 2;
  }
  EXPECT_TRUE(one_member && children_with_and_without_index && two_paired);
}

TEST_F(Likelihood3a, MatchesTheMultivariateNormalDensitiesBuiltFromTheParameterTable) {
  const auto table = plausible_table();
  const FamilyFit result = fit(parameter_vector(table), fixture);
  const double expected = reference_neg_log_likelihood(fixture, table);
  EXPECT_NEAR(result.neg_log_likelihood, expected, 1e-12 * std::abs(expected));
  EXPECT_EQ(result.not_positive_definite, 0);

  // With R56 and R65 exchanged the pairing of PC and IC entries matters.
  auto swapped = table;
  std::swap(swapped["R56"], swapped["R65"]);
  const FamilyFit other = fit(parameter_vector(swapped), fixture);
  const double expected_other = reference_neg_log_likelihood(fixture, swapped);
  EXPECT_NEAR(other.neg_log_likelihood, expected_other, 1e-12 * std::abs(expected_other));
  EXPECT_GT(std::abs(other.neg_log_likelihood - result.neg_log_likelihood), 1e-3);
}

TEST_F(Likelihood3a, FatherAloneGivesTheOneDimensionalDensity) {
  const auto table = plausible_table();
  const reference::Families father = fixture.single(0);
  const double d = static_cast<double>(1.30f) - table.at("UPF");
  const double expected = 0.5 * (d * d / table.at("VPF") + std::log(table.at("VPF")));
  EXPECT_NEAR(fit(parameter_vector(table), father).neg_log_likelihood, expected, 1e-15);
}

TEST_F(Likelihood3a, SetsTheCorrelationMatrixAndLeavesTheRestOfTheLowerTriangle) {
  cordat.fill(7.0);
  const auto table = plausible_table();
  fit(parameter_vector(table), fixture);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const double r = cordat[6 * (j - 1) + (i - 1)];
      if (i == j && i < 5) {
        EXPECT_EQ(r, 1.0);
      } else if (i <= j) {
        EXPECT_EQ(r, table.at("R" + std::to_string(i) + std::to_string(j))) << i << j;
      } else if (i == 6 && j == 5) {
        EXPECT_EQ(r, table.at("R65"));
      } else {
        EXPECT_EQ(r, 7.0) << i << j;
      }
    }
  }
}

TEST_F(Likelihood3a, IndefiniteCovarianceFallsBackOnTheFlooredEigenvalues) {
  // Three or more siblings with R55 = -0.9 cannot be positive definite.
  auto table = plausible_table();
  table["R55"] = -0.9;
  const FamilyFit result = fit(parameter_vector(table), fixture);

  double expected = 0.0;
  int not_positive_definite = 0;
  for (const NormalFamily& nf : normal_families(fixture, table)) {
    const reference::Eigen e = reference::eigen(nf.sigma);
    double q = 0.0, logdet = 0.0;
    bool positive = true;
    for (std::size_t k = 0; k < nf.d.size(); ++k) {
      positive &= e.values[k] > 0.0;
      const double lambda = std::max(std::abs(e.values[k]), static_cast<double>(1.0e-7f));
      double projection = 0.0;
      for (std::size_t i = 0; i < nf.d.size(); ++i) projection += e.vectors[i][k] * nf.d[i];
      q += projection * projection / lambda;
      logdet += std::log(lambda);
    }
    not_positive_definite += positive ? 0 : 1;
    expected += 0.5 * (q + logdet);
  }
  ASSERT_GE(not_positive_definite, 2);
  EXPECT_EQ(result.not_positive_definite, not_positive_definite);
  EXPECT_TRUE(std::isfinite(result.neg_log_likelihood));
  EXPECT_NEAR(result.neg_log_likelihood, expected, 1e-10 * std::abs(expected));
}

TEST_F(Likelihood3a, StopsUnlessThereAreThirtyParameters) {
  std::vector<double> xall = parameter_vector(plausible_table());
  xall.pop_back();
  try {
    fit(xall, fixture);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: INTERNAL ERROR");
  }
}

TEST_F(Likelihood3a, ModelFunctionWorksOnTheSharedAreas) {
  const auto table = plausible_table();
  const std::vector<double> xall = parameter_vector(table);
  reference::store_in_family_area(fixture);
  posdef_.count = 99;
  gof_.on = 0;
  double fx = 0.0;
  std::array<double, 3> cc{5.0, 5.0, 5.0};
  const int32_t nall = 30, nc = 3;
  fun3a_(&fx, xall.data(), &nall, cc.data(), &nc);
  EXPECT_EQ(fx, fit(xall, fixture).neg_log_likelihood);
  EXPECT_EQ(posdef_.count, 0);
  EXPECT_EQ(cc, (std::array<double, 3>{0.0, 0.0, 0.0}));
  EXPECT_EQ(cordat_.r[4][5], table.at("R65"));  // cordat(6, 5)
  EXPECT_EQ(cordat_.r[5][4], table.at("R56"));  // cordat(5, 6)

  auto indefinite = table;
  indefinite["R55"] = -0.9;
  fun3a(fx, parameter_vector(indefinite), cc);
  EXPECT_EQ(posdef_.count, fit(parameter_vector(indefinite), fixture).not_positive_definite);
  EXPECT_GT(posdef_.count, 0);
}

TEST_F(Likelihood3a, ModelFunctionChecksNallBeforeReadingXall) {
  double fx = 0.0;
  EXPECT_THROW(fun3a(fx, std::span<const double>(static_cast<const double*>(nullptr), 0), {}),
               host::Stop);
}

TEST_F(Likelihood3a, ModelFunctionStopsOnAFamilyAreaFamilyOfMoreThanThirtyValues) {
  reference::Families big;
  big.add({1, 0, 0, 0, 15, 15}, std::vector<float>(31, 0.5f));
  reference::store_in_family_area(big);
  double fx = 0.0;
  try {
    fun3a(fx, parameter_vector(plausible_table()), {});
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: MORE THAN 30 VALUES IN FAMILY");
  }
  famdat_.nfam = 0;
}

}  // namespace
}  // namespace loomkin::models
