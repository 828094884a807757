/*
 * Checks the thirty-parameter family likelihood, its gradient and its stepped values against
 * independent reference calculations, both through direct calls and through the model functions
 * that work on shared areas. A table keyed by parameter name is flattened into the parameter
 * vector; the direct route passes families as a view, while the model functions read them from the
 * family area, which has to be filled first. The reference side rebuilds the covariance matrices
 * from the same table or takes difference quotients of the reference value. The family area, the
 * indefinite-matrix count, the summation switch and the work tally outlive a single test, so tests
 * set what they depend on, and several empty the area again at their end.
 */
#include "models/likelihood_3a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "host/stop.h"
#include "host/work_tally.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "models/family_reference.h"
#include "models/pd_inverse.h"

namespace loomkin::models {
namespace {

using reference::kNames;
using reference::normal_families;
using reference::NormalFamily;
using reference::reference_neg_log_likelihood;

// A plausible parameter table with every correlation distinct.
std::map<std::string, double> plausible_table() {
  // The order is that of kNames: six means, six variances, then eighteen correlations. Because no
  // two correlations are equal, using one in place of another changes the result instead of
  // passing unnoticed.
  const double values[30] = {0.1,  0.4,  -0.2, 0.3,  0.05, 0.5,  1.2,  0.8,  1.5,  0.9,
                             1.1,  0.7,  0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                             0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07, 0.28, 0.24, 0.40};
  std::map<std::string, double> table;
  for (int k = 0; k < 30; ++k) table[kNames[k]] = values[k];
  return table;
}

// Flattens by name, so a test can change one entry of the table without knowing its position. A
// missing name throws from at() rather than yielding zero.
std::vector<double> parameter_vector(const std::map<std::string, double>& table) {
  std::vector<double> xall;
  for (const char* name : kNames) xall.push_back(table.at(name));
  return xall;
}

// GoogleTest builds a new object for each test, so the matrix and the workspace start fresh,
// unlike the shared areas. The families are read from the data file again each time.
class Likelihood3a : public ::testing::Test {
 protected:
  reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  // A 6 by 6 matrix stored by columns: entry (i, j), counted from 1, is at 6 * (j - 1) + (i - 1),
  // so (6, 5) is at 29. A fit writes into it, and it keeps what the last call left.
  std::array<double, 36> cordat{};
  FamilyLikelihood work{100};

  FamilyFit fit(const std::vector<double>& xall, const reference::Families& fam) {
    return likelihood_3a(xall, cordat, fam.view(), {}, work);
  }
};

// Guards the data file: the comparisons below would prove less if these shapes were lost from it.
TEST_F(Likelihood3a, FixtureCoversTheFamilyShapes) {
  ASSERT_EQ(fixture.families, 10);
  bool one_member = false, children_with_and_without_index = false, two_paired = false;
  for (int f = 0; f < fixture.families; ++f) {
    // Six consecutive counts belong to each family; the last two are those of the children's two
    // variables.
    const auto* c = &fixture.counts[6 * f];
    int n = 0;
    for (int v = 0; v < 6; ++v) n += c[v];
    one_member |= n == 1;
    // Some children have the first variable without the second: counts of 3 and 2 qualify, 3 and 0
    // do not.
    children_with_and_without_index |= c[4] > c[5] && c[5] > 0;
    // With two values of each children's variable, pairs of the two variables occur both within a
    // child and between siblings, which is what tells R56 and R65 apart.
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
  // Shows that the exchange really moves the result; otherwise the second agreement would say
  // nothing about which correlation goes where.
  EXPECT_GT(std::abs(other.neg_log_likelihood - result.neg_log_likelihood), 1e-3);
}

TEST_F(Likelihood3a, FatherAloneGivesTheOneDimensionalDensity) {
  const auto table = plausible_table();
  const reference::Families father = fixture.single(0);
  // Values are held in single precision, so the literal is widened from float. The double 1.30
  // differs from it by about 5e-8, far more than the tolerance of 1e-15.
  const double d = static_cast<double>(1.30f) - table.at("UPF");
  // No ln(2 pi) term is included. With mean 0.1 and variance 1.2, d is about 1.2 and the result
  // about 0.5 * (1.2 + 0.182) = 0.691.
  const double expected = 0.5 * (d * d / table.at("VPF") + std::log(table.at("VPF")));
  EXPECT_NEAR(fit(parameter_vector(table), father).neg_log_likelihood, expected, 1e-15);
}

TEST_F(Likelihood3a, SetsTheCorrelationMatrixAndLeavesTheRestOfTheLowerTriangle) {
  // 7 cannot be a correlation, so an entry that still holds it was not written.
  cordat.fill(7.0);
  const auto table = plausible_table();
  fit(parameter_vector(table), fixture);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const double r = cordat[6 * (j - 1) + (i - 1)];
      // The first four variables have a unit diagonal. Entries (5, 5) and (6, 6) are parameters
      // instead, the correlations between siblings, and fall to the next branch.
      if (i == j && i < 5) {
        EXPECT_EQ(r, 1.0);
      } else if (i <= j) {
        EXPECT_EQ(r, table.at("R" + std::to_string(i) + std::to_string(j))) << i << j;
      } else if (i == 6 && j == 5) {
        // The only parameter below the diagonal. Together with the 17 entries of the branch above
        // it accounts for the 18 correlations, leaving 14 entries untouched.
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
  // The smallest eigenvalue for n siblings is proportional to 1 + (n - 1) * R55: 0.1 for two
  // children but -0.8 for three. One negative principal block is enough to make the whole family
  // matrix indefinite.
  table["R55"] = -0.9;
  const FamilyFit result = fit(parameter_vector(table), fixture);

  double expected = 0.0;
  int not_positive_definite = 0;
  for (const NormalFamily& nf : normal_families(fixture, table)) {
    const reference::Eigen e = reference::eigen(nf.sigma);
    double q = 0.0, logdet = 0.0;
    bool positive = true;
    for (std::size_t k = 0; k < nf.d.size(); ++k) {
      // Tested on the raw eigenvalue, before the floor. A value of 1e-9 is raised below but still
      // counts as positive.
      positive &= e.values[k] > 0.0;
      // The absolute value comes first, then the floor: -0.8 becomes 0.8, and 0 becomes 1e-7. The
      // floor is the single-precision constant widened to double, to match its exact value.
      const double lambda = std::max(std::abs(e.values[k]), static_cast<double>(1.0e-7f));
      // Eigenvectors are columns, hence the index order [i][k]. Summing projection squared over
      // lambda gives the quadratic form without inverting the matrix.
      double projection = 0.0;
      for (std::size_t i = 0; i < nf.d.size(); ++i) projection += e.vectors[i][k] * nf.d[i];
      q += projection * projection / lambda;
      logdet += std::log(lambda);
    }
    not_positive_definite += positive ? 0 : 1;
    expected += 0.5 * (q + logdet);
  }
  // Keeps the equality below from being satisfied by two zeros.
  ASSERT_GE(not_positive_definite, 2);
  EXPECT_EQ(result.not_positive_definite, not_positive_definite);
  EXPECT_TRUE(std::isfinite(result.neg_log_likelihood));
  EXPECT_NEAR(result.neg_log_likelihood, expected, 1e-10 * std::abs(expected));
}

TEST_F(Likelihood3a, StopsUnlessThereAreThirtyParameters) {
  std::vector<double> xall = parameter_vector(plausible_table());
  xall.pop_back();
  // Caught by hand rather than with EXPECT_THROW because the message text is part of what is
  // checked.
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
  // A stale value, so that the zero expected later shows that the call resets the count. The fives
  // in cc serve the same purpose.
  posdef_.count = 99;
  gof_.on = 0;
  double fx = 0.0;
  std::array<double, 3> cc{5.0, 5.0, 5.0};
  const int32_t nall = 30, nc = 3;
  fun3a_(&fx, xall.data(), &nall, cc.data(), &nc);
  EXPECT_EQ(fx, fit(xall, fixture).neg_log_likelihood);
  EXPECT_EQ(posdef_.count, 0);
  EXPECT_EQ(cc, (std::array<double, 3>{0.0, 0.0, 0.0}));
  // The first index of r is the column and both count from zero, so the subscripts appear
  // reversed.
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
  // The span is empty and its pointer null, so reading even one element before the length check
  // would be an invalid access instead of a stop.
  EXPECT_THROW(fun3a(fx, std::span<const double>(static_cast<const double*>(nullptr), 0), {}),
               host::Stop);
}

TEST_F(Likelihood3a, ModelFunctionStopsOnAFamilyAreaFamilyOfMoreThanThirtyValues) {
  reference::Families big;
  // 1 + 15 + 15 = 31 values, one more than the limit.
  big.add({1, 0, 0, 0, 15, 15}, std::vector<float>(31, 0.5f));
  reference::store_in_family_area(big);
  double fx = 0.0;
  try {
    fun3a(fx, parameter_vector(plausible_table()), {});
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: MORE THAN 30 VALUES IN FAMILY");
  }
  // Empties the shared area so that the oversized family does not reach a later test.
  input::FamilyAreaWriter().family_count() = 0;
}

// The fixture and a copy with other values: every count vector at least
// twice, one-member families, missing parents and indices.
reference::Families doubled(const reference::Families& fixture) {
  reference::Families all = fixture;
  for (std::int32_t f = 0; f < fixture.families; ++f) {
    reference::Families one = fixture.single(f);
    // Same counts, different values: a sum that handles families of equal counts together must
    // still use each family's own values.
    for (float& x : one.values) x = 0.7f * x + 0.3f;
    all.add(one.counts, one.values);
  }
  return all;
}

std::map<std::string, double> table_of(const std::vector<double>& xall) {
  std::map<std::string, double> table;
  for (int k = 0; k < 30; ++k) table[kNames[k]] = xall[k];
  return table;
}

// A point near the plausible table: means, variances and correlations moved
// at random.
std::vector<double> random_point(reference::Uniform& random) {
  std::vector<double> xall = parameter_vector(plausible_table());
  for (int k = 0; k < 6; ++k) xall[k] += random(-0.5, 0.5);
  // Variances and correlations are drawn afresh, not shifted; only the means move from the table.
  // Variances stay positive, but positive definiteness is not assured: R55 = -0.25 with five
  // siblings gives 1 - 4 * 0.25 = 0. Callers have to check.
  for (int k = 6; k < 12; ++k) xall[k] = random(0.6, 1.8);
  for (int k = 12; k < 30; ++k) xall[k] = random(-0.25, 0.3);
  return xall;
}

TEST_F(Likelihood3a, GradientIsThatOfTheIndependentDensityAtRandomPoints) {
  const reference::Families data = doubled(fixture);
  const auto reference_fx = [&](const std::vector<double>& x) {
    return reference_neg_log_likelihood(data, table_of(x));
  };
  reference::Uniform random{16};
  int tried = 0;
  // Only accepted points advance point, while tried counts each draw, including those skipped by
  // continue.
  for (int point = 0; point < 6; ++tried) {
    const std::vector<double> xall = random_point(random);
    // Filled with 99 so that an entry the gradient leaves unwritten shows up in the comparison.
    std::vector<double> gx(30, 99.0);
    const FamilyFit with = likelihood_3a_gradient(xall, cordat, data.view(), work, gx);
    if (with.not_positive_definite != 0) continue;
    ++point;
    EXPECT_EQ(with.neg_log_likelihood, fit(xall, data).neg_log_likelihood);
    const std::vector<double> expected = reference::difference_gradient(reference_fx, xall, 3e-4);
    EXPECT_LT(reference::worst_relative_error(gx, expected), 1e-7) << "point " << point;
  }
  // Six accepted points leave room for at most 13 rejected draws.
  EXPECT_LT(tried, 20);
}

// Where the matrices of the families with three or more children are not
// positive definite, the gradient is that of the eigenvalue fallback.
TEST_F(Likelihood3a, GradientIsThatOfTheFallbackWhereNotPositiveDefinite) {
  const reference::Families data = doubled(fixture);
  const auto reference_fx = [&](const std::vector<double>& x) {
    return reference_neg_log_likelihood(data, table_of(x));
  };
  reference::Uniform random{61};
  for (int point = 0; point < 4; ++point) {
    std::vector<double> xall = random_point(random);
    // Even at -0.75 three siblings give 1 - 1.5 = -0.5, so those families always take the
    // fallback.
    xall[27] = random(-0.95, -0.75);  // R55
    std::vector<double> gx(30);
    const FamilyFit with = likelihood_3a_gradient(xall, cordat, data.view(), work, gx);
    // Doubling the data doubles the indefinite families, of which the fixture has at least two.
    ASSERT_GE(with.not_positive_definite, 4);
    EXPECT_EQ(with.not_positive_definite, fit(xall, data).not_positive_definite);
    EXPECT_EQ(with.neg_log_likelihood, fit(xall, data).neg_log_likelihood);
    const std::vector<double> expected = reference::difference_gradient(reference_fx, xall, 1e-4);
    EXPECT_LT(reference::worst_relative_error(gx, expected), 1e-7) << "point " << point;
  }
}

TEST_F(Likelihood3a, GradientModelFunctionWorksOnTheSharedAreas) {
  const std::vector<double> xall = parameter_vector(plausible_table());
  reference::store_in_family_area(fixture);
  gof_.on = 0;
  double fx = 0.0, plain_fx = 0.0;
  std::array<double, 2> cc{5.0, 5.0}, plain_cc{};
  std::array<double, 30> gx{};
  std::vector<double> cjac(2 * 30, 5.0);
  const int32_t nall = 30, nc = 2;
  fun3a_(&plain_fx, xall.data(), &nall, plain_cc.data(), &nc);
  // Set after the plain call, which resets the count itself, so the zero below is the work of the
  // gradient function.
  posdef_.count = 99;
  fun3ag_(&fx, xall.data(), &nall, gx.data(), cc.data(), &nc, cjac.data());
  EXPECT_EQ(fx, plain_fx);
  EXPECT_EQ(posdef_.count, 0);
  EXPECT_EQ(cc, plain_cc);
  EXPECT_EQ(cjac, std::vector<double>(60, 0.0));
  std::vector<double> expected(30);
  likelihood_3a_gradient(xall, cordat, fixture.view(), work, expected);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(gx[k], expected[k]) << kNames[k];

  std::vector<double> short_gradient(29);
  try {
    fun3a_gradient(fx, xall, short_gradient, cc, cjac);
    ADD_FAILURE() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: GRADIENT ARRAY SHORTER THAN THE PARAMETERS");
  }
  try {
    // One element short of 2 * 30 = 60.
    fun3a_gradient(fx, xall, gx, cc, std::span(cjac).first(59));
    ADD_FAILURE() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: CONSTRAINT JACOBIAN SHORTER THAN NC * NALL");
  }
  input::FamilyAreaWriter().family_count() = 0;
}

// famsum_ switches the model functions between the grouped sum and the
// per-family sum in storage order, which is evaluate's to the last bit.
TEST_F(Likelihood3a, SummationSwitchSelectsThePerFamilySum) {
  reference::Families data = fixture;
  for (std::int32_t f = 0; f < fixture.families; ++f) {
    reference::Families one = fixture.single(f);
    // Together with the means raised by 1e4 below, this mixes family terms of very different size:
    // the original families lie about 1e4 from the means, the shifted ones close to them. Rounding
    // then depends on the order of summation, which the exact comparisons can detect.
    for (float& x : one.values) x = 1e4f + 3.0f * x;
    data.add(one.counts, one.values);
  }
  std::vector<double> xall = parameter_vector(plausible_table());
  for (int k = 0; k < 6; ++k) xall[k] += 1e4;
  reference::store_in_family_area(data);
  gof_.on = 0;
  // Must precede the evaluation, since the model takes its correlations from cordat.
  set_correlations_3a(xall, cordat);
  const NormalModel model{std::span<const double>(xall).subspan<0, 6>(),
                          std::span<const double>(xall).subspan<6, 6>(), cordat};
  const double per_family = work.evaluate(data.view(), model, {}).neg_log_likelihood;

  double grouped = 0.0, summed = 0.0, with_gradient = 0.0;
  std::array<double, 1> cc{};
  std::array<double, 30> gx{};
  std::array<double, 30> cjac{};
  const int32_t nall = 30, nc = 1, groups = 0, families = 1;
  fun3a_(&grouped, xall.data(), &nall, cc.data(), &nc);
  famsum_(&families);
  fun3a_(&summed, xall.data(), &nall, cc.data(), &nc);
  fun3ag_(&with_gradient, xall.data(), &nall, gx.data(), cc.data(), &nc, cjac.data());
  // The switch is global and stays as set, so it is returned to the grouped sum; the repeated call
  // below confirms that this restores the first result exactly.
  famsum_(&groups);
  EXPECT_EQ(summed, per_family);
  EXPECT_EQ(with_gradient, per_family);
  EXPECT_NEAR(grouped, per_family, 1e-12 * std::abs(per_family));
  double again = 0.0;
  fun3a_(&again, xall.data(), &nall, cc.data(), &nc);
  EXPECT_EQ(again, grouped);
  input::FamilyAreaWriter().family_count() = 0;
}

// Difference quotients' values by update: FX at xall + h e_k for every
// parameter against fun3a there.
TEST_F(Likelihood3a, StepValuesAreFun3aAtTheMovedParameters) {
  const reference::Families data = doubled(fixture);
  reference::store_in_family_area(data);
  gof_.on = 0;
  // The first value is the table's own; the second drives larger sibships into the eigenvalue
  // fallback, so stepping is tested on both routes.
  for (double r55 : {0.28, -0.9}) {
    auto table = plausible_table();
    table["R55"] = r55;
    const std::vector<double> xall = parameter_vector(table);
    std::vector<double> h(30), values(30);
    // Steps have both signs and grow with the parameter: -1.2e-4 for a variance of 1.2 at k = 6,
    // 3e-4 for one of 1.5 at k = 8.
    for (int k = 0; k < 30; ++k)
      h[k] = (k % 3 == 0 ? -1e-4 : 2e-4) * std::max(1.0, std::abs(xall[k]));
    h[5] = 0.0;  // not moved
    double fx = 0.0, plain = 0.0;
    std::array<double, 1> cc{};
    fun3a_steps(fx, xall, h, values);
    fun3a(plain, xall, cc);
    EXPECT_EQ(fx, plain);
    // A zero step must return the value at the starting point itself, to the last bit.
    EXPECT_EQ(values[5], fx);
    for (int k = 0; k < 30; ++k) {
      std::vector<double> moved = xall;
      moved[k] += h[k];
      double expected = 0.0;
      fun3a(expected, moved, cc);
      EXPECT_NEAR(values[k], expected, 1e-12 * std::abs(expected)) << kNames[k] << " R55 " << r55;
    }
  }
  input::FamilyAreaWriter().family_count() = 0;
}

// The work tally sees each kind of evaluation: a full one, one with the
// gradient, and a set of steps (its own point in full and one value per
// moved parameter).
TEST_F(Likelihood3a, ModelFunctionsCountTheirWork) {
  reference::store_in_family_area(fixture);
  gof_.on = 0;
  const std::vector<double> xall = parameter_vector(plausible_table());
  std::vector<double> h(30, 1e-4), values(30), gx(30);
  h[7] = 0.0;
  double fx = 0.0;
  std::array<double, 1> cc{}, cjac{};
  // The tally accumulates across calls, so earlier tests would otherwise be included.
  host::clear_work_counts();
  fun3a(fx, xall, cc);
  fun3a_gradient(fx, xall, gx, std::span(cc).first(0), std::span(cjac).first(0));
  fun3a_steps(fx, xall, h, values);
  const host::WorkCounts& counts = host::work_counts();
  // One from fun3a and one from the starting point of the steps; the gradient call is counted
  // separately.
  EXPECT_EQ(counts.full_evaluations, 2);
  EXPECT_EQ(counts.gradient_evaluations, 1);
  // Thirty parameters less the one whose step is zero.
  EXPECT_EQ(counts.stepped_points, 29);
  EXPECT_EQ(counts.hessians, 0);
  input::FamilyAreaWriter().family_count() = 0;
}

}  // namespace
}  // namespace loomkin::models
