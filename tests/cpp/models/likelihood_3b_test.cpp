/*
 * Checks a family likelihood whose correlations come from 14 path parameters, together with its
 * gradient and constraint Jacobian. The parameter vector holds the paths, then six means and six
 * variances; evaluating it also fills a correlation matrix, constraint values and a parameter
 * struct, which the tests read back afterwards. Results are held against a hand-written sum, the
 * 3A likelihood at the implied correlations, and central differences of an independent density.
 * Two tests go through the entry points that work on global areas, and these must load the areas
 * before the call and empty the family area after it.
 */
#include "models/likelihood_3b.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/stop.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "models/family_reference.h"
#include "models/likelihood_3a.h"
#include "models/path_model_3b.h"

namespace loomkin::models {
namespace {

const std::array<double, 6> kMeans{0.1, 0.4, -0.2, 0.3, 0.05, 0.5};
const std::array<double, 6> kVariances{1.2, 0.8, 1.5, 0.9, 1.1, 0.7};

// Builds the 26 parameters by position: paths at 0 to 13, means at 14 to 19, variances at 20 to
// 25. Other helpers index these offsets directly, so the order must not change.
std::vector<double> model_3b(const std::array<double, 14>& paths) {
  std::vector<double> xall(paths.begin(), paths.end());
  xall.insert(xall.end(), kMeans.begin(), kMeans.end());
  xall.insert(xall.end(), kVariances.begin(), kVariances.end());
  return xall;
}

class Likelihood3b : public ::testing::Test {
 protected:
  reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  // Column-major 6 x 6: the element in row i, column j (from 1) is at 6 * (j - 1) + (i - 1), so
  // (1, 2) is at 6.
  std::array<double, 36> cordat{};
  // Two slots more than the model's ten constraints, so that the tests also cover the surplus
  // slots.
  std::array<double, 12> cc{};
  loomkin_parms parms{};
  FamilyLikelihood work{100};

  // Besides the returned fit, the call overwrites cordat, cc and parms; a test that needs the
  // values of an earlier call has to copy them first.
  FamilyFit fit(const std::vector<double>& xall) {
    return likelihood_3b(xall, cordat, cc, parms, fixture.view(), {}, work);
  }
};

// At the starting paths every correlation is 0, so each value contributes
// its own univariate normal term.
TEST_F(Likelihood3b, StartingPathsGiveIndependentValues) {
  const FamilyFit result = fit(model_3b({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
  double expected = 0.0;
  // Runs on through all families without a reset: the values lie family by family and, within a
  // family, variable by variable as the six counts say.
  std::size_t read = 0;
  for (std::int32_t f = 0; f < fixture.families; ++f) {
    for (int v = 0; v < 6; ++v) {
      for (int k = 0; k < fixture.counts[6 * f + v]; ++k) {
        const double d = fixture.values[read++] - kMeans[v];
        // The constant ln(2 pi) / 2 of each value is left out of the likelihood, so it is absent
        // here too. A first-variable value of 0.6 gives d = 0.5 and 0.5 * (0.25 / 1.2 + ln 1.2),
        // about 0.195.
        expected += 0.5 * (d * d / kVariances[v] + std::log(kVariances[v]));
      }
    }
  }
  EXPECT_NEAR(result.neg_log_likelihood, expected, 1e-13 * std::abs(expected));
}

// Model 3A at the correlations the paths imply is the same likelihood.
TEST_F(Likelihood3b, EqualsModel3aAtTheExpectedCorrelations) {
  const std::array<double, 14> paths{0.6, 0.5, 0.9, 1.1, 0.3, 0.2, 0.1,
                                     0.3, 0.2, 0.7, 0.4, 1.2, 0.3, 0.8};
  const FamilyFit b = fit(model_3b(paths));

  std::vector<double> xall_3a(kMeans.begin(), kMeans.end());
  xall_3a.insert(xall_3a.end(), kVariances.begin(), kVariances.end());
  // Reads the matrix that the fit above has just filled, so it must not be used before that call.
  const auto r = [&](int i, int j) { return cordat[6 * (j - 1) + (i - 1)]; };
  for (int i = 1; i <= 5; ++i) {
    for (int j = i + 1; j <= 6; ++j) xall_3a.push_back(r(i, j));
  }
  // The three sib correlations follow the 15 above the diagonal, making 30 parameters. The matrix
  // is not symmetric in its last two variables: (6, 5) and (5, 6) are separate correlations, which
  // is why both are passed.
  xall_3a.insert(xall_3a.end(), {r(5, 5), r(6, 6), r(6, 5)});
  std::array<double, 36> cordat_3a{};
  FamilyLikelihood other(100);
  const FamilyFit a = likelihood_3a(xall_3a, cordat_3a, fixture.view(), {}, other);
  // Both models receive bit-identical correlations, means and variances, so exact equality is
  // required rather than a tolerance.
  EXPECT_EQ(b.neg_log_likelihood, a.neg_log_likelihood);
  EXPECT_EQ(b.not_positive_definite, a.not_positive_definite);

  std::array<double, 10> expected_cc{};
  constr(parms, expected_cc);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(cc[k], expected_cc[k]);
  EXPECT_EQ(cc[10], 0.0);
  EXPECT_EQ(cc[11], 0.0);
}

// The decompositions of distinct count vectors serve every family with that
// vector: the same bits as evaluating the families one at a time.
TEST_F(Likelihood3b, ReusedDecompositionsGiveTheResultOfDecomposingEveryFamilyAnew) {
  const std::vector<double> xall =
      model_3b({0.6, 0.5, 0.9, 1.1, 0.3, 0.2, 0.1, 0.3, 0.2, 0.7, 0.4, 1.2, 0.3, 0.8});
  reference::Families twice;
  for (int round = 0; round < 2; ++round) {
    for (std::int32_t f = fixture.families - 1; f >= 0; --f) {
      // Shuffles the families so that a count vector recurs at scattered places. With 5 families
      // round 0 takes 2, 4, 1, 3, 0 and round 1 takes 3, 0, 2, 4, 1; a family count divisible by 3
      // would repeat some families and omit others.
      const reference::Families one = fixture.single((f * 3 + round) % fixture.families);
      twice.add(one.counts, one.values);
    }
  }
  const FamilyFit all = likelihood_3b(xall, cordat, cc, parms, twice.view(), {}, work);
  double fx = 0.0;
  for (std::int32_t f = 0; f < twice.families; ++f) {
    // A new work object for each family, so that no decomposition can carry over from the one
    // before.
    FamilyLikelihood fresh(1);
    fx += likelihood_3b(xall, cordat, cc, parms, twice.single(f).view(), {}, fresh)
              .neg_log_likelihood;
  }
  EXPECT_NEAR(all.neg_log_likelihood, fx, 1e-12 * std::abs(fx));
}

TEST_F(Likelihood3b, StopsOnAWrongParameterOrConstraintCount) {
  std::vector<double> xall = model_3b({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1});
  try {
    // One parameter short of 26. The failure line after the call is reached only if no stop was
    // thrown.
    likelihood_3b(std::span(xall).first(25), cordat, cc, parms, fixture.view(), {}, work);
    ADD_FAILURE() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: NALL INCONSISTENT");
  }
  try {
    likelihood_3b(xall, cordat, std::span(cc).first(9), parms, fixture.view(), {}, work);
    ADD_FAILURE() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "FUN: FEWER CONSTRAINT SLOTS THAN THE 10 OF THE MODEL");
  }
}

TEST_F(Likelihood3b, ModelFunctionWorksOnTheSharedAreas) {
  const std::vector<double> xall =
      model_3b({0.6, 0.5, 0.9, 1.1, 0.3, 0.2, 0.1, 0.3, 0.2, 0.7, 0.4, 1.2, 0.3, 0.8});
  // Run first, because it fills the parms, cordat and cc that the shared areas are compared with
  // below.
  const FamilyFit expected = fit(xall);
  reference::store_in_family_area(fixture);
  gof_.on = 0;
  // A value the evaluation would not give by chance, so the check below shows that the count is
  // set anew and not added to.
  posdef_.count = 99;
  double fx = 0.0;
  std::array<double, 10> shared_cc{};
  const int32_t nall = 26, nc = 10;
  fun3b_(&fx, xall.data(), &nall, shared_cc.data(), &nc);
  EXPECT_EQ(fx, expected.neg_log_likelihood);
  EXPECT_EQ(posdef_.count, expected.not_positive_definite);
  EXPECT_EQ(parms_.r, parms.r);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(shared_cc[k], cc[k]);
  EXPECT_EQ(0, std::memcmp(&cordat_.r[0][0], cordat.data(), sizeof(cordat)));
  // The area is global to the process; emptying it keeps these families from reaching a later
  // test.
  input::FamilyAreaWriter().family_count() = 0;
}

// -ln L of model 3B by the independent density at the correlations that the
// path model implies.
double reference_fx_3b(const reference::Families& data, const std::vector<double>& xall) {
  loomkin_parms parms{};
  rhinit(std::span(xall).first(14), parms);
  std::array<double, 36> r{};
  set_correlations_3b(parms, r);
  std::map<std::string, double> table;
  for (int v = 0; v < 6; ++v) {
    table[std::string("U") + reference::kVariables[v]] = xall[14 + v];
    table[std::string("V") + reference::kVariables[v]] = xall[20 + v];
  }
  for (int i = 1; i <= 6; ++i) {
    // Starting at j = i takes in the diagonal, where R55 and R66 are the sib correlations. R12,
    // for example, is read from r[6].
    for (int j = i; j <= 6; ++j) {
      table["R" + std::to_string(i) + std::to_string(j)] = r[6 * (j - 1) + (i - 1)];
    }
  }
  // The loop covers only j >= i, so this one needed element below the diagonal is added by hand,
  // from index 29.
  table["R65"] = r[6 * 4 + 5];
  return reference::reference_neg_log_likelihood(data, table);
}

// Paths of every kind at random, with the means and variances moved too.
std::vector<double> random_paths(reference::Uniform& random) {
  std::vector<double> xall(26);
  // All lower bounds are positive, which keeps U * M and P off the branches that the named cases
  // set on purpose. FF + FM stays at or below 0.6, far from the sum of 2 at which the
  // equilibrium's beta = (FF + FM) / (2 - FF - FM) has no finite value.
  const double lo[14] = {0.2, 0.2, 0.8, 0.8, 0.05, 0.05, 0.05, 0.1, 0.1, 0.4, 0.1, 0.8, 0.1, 0.8};
  const double hi[14] = {0.6, 0.5, 1.2, 1.2, 0.3, 0.3, 0.2, 0.3, 0.3, 0.8, 0.5, 1.2, 0.4, 1.2};
  for (int k = 0; k < 14; ++k) xall[k] = random(lo[k], hi[k]);
  for (int v = 0; v < 6; ++v) {
    xall[14 + v] = kMeans[v] + random(-0.5, 0.5);
    xall[20 + v] = random(0.6, 1.8);
  }
  return xall;
}

struct PathCase {
  const char* what;
  std::vector<std::pair<int, double>> set;  // (position, value) over the random point
};

// FX, its gradient and the constraint Jacobian against central differences
// of the independent density and of constr through rhinit, at random points
// and on the path model's other branches.
TEST_F(Likelihood3b, GradientAndJacobianAreThoseOfTheIndependentComputation) {
  // Adds a second family with the same count vector but other values for each one of the fixture
  // (1.0 becomes 0.4), so that families sharing a decomposition contribute different terms to the
  // gradient.
  const reference::Families data = [&] {
    reference::Families all = fixture;
    for (std::int32_t f = 0; f < fixture.families; ++f) {
      reference::Families one = fixture.single(f);
      for (float& x : one.values) x = 0.6f * x - 0.2f;
      all.add(one.counts, one.values);
    }
    return all;
  }();
  const PathCase cases[] = {
      {"random", {}},
      {"random", {}},
      {"random", {}},
      {"P = 0, where R has its linear form", {{6, 0.0}}},
      {"U * M < 0, S = 0", {{5, -0.1}}},
      {"U, M < 0, S > 0", {{4, -0.1}, {5, -0.2}}},
  };
  // Declared outside the loop so that each case draws a new point; the three cases without set
  // values therefore differ. Inserting a case or a draw shifts all later points.
  reference::Uniform random{18};
  for (const PathCase& c : cases) {
    std::vector<double> xall = random_paths(random);
    for (const auto& [position, value] : c.set) xall[position] = value;
    std::vector<double> gx(26, 99.0);
    std::vector<double> cjac(12 * 26, 99.0);
    const FamilyFit with =
        likelihood_3b_gradient(xall, cordat, cc, parms, data.view(), work, gx, cjac);
    // Copied because the plain evaluation below writes to the same cc.
    const std::array<double, 12> with_cc = cc;
    FamilyLikelihood other(100);
    const FamilyFit plain = likelihood_3b(xall, cordat, cc, parms, data.view(), {}, other);
    EXPECT_EQ(with.neg_log_likelihood, plain.neg_log_likelihood) << c.what;
    EXPECT_EQ(with_cc, cc) << c.what;
    if (plain.not_positive_definite != 0) {
      ADD_FAILURE() << c.what << ": not positive definite";
      continue;
    }
    const auto fx = [&](const std::vector<double>& x) { return reference_fx_3b(data, x); };
    const std::vector<double> expected = reference::difference_gradient(fx, xall, 1e-4);
    EXPECT_LT(reference::worst_relative_error(gx, expected), 1e-7) << c.what;

    for (int i = 0; i < 12; ++i) {
      const auto constraint = [&](const std::vector<double>& x) {
        loomkin_parms p{};
        rhinit(std::span(x).first(14), p);
        std::array<double, 10> values{};
        constr(p, values);
        // The last two slots belong to no constraint, so their Jacobian rows are expected to be 0.
        return i < 10 ? values[i] : 0.0;
      };
      const std::vector<double> row_expected =
          reference::difference_gradient(constraint, xall, 1e-4);
      std::vector<double> row(26);
      // The Jacobian is column-major with one row per constraint slot: 12 is the length of cc, not
      // the number of constraints.
      for (int j = 0; j < 26; ++j) row[j] = cjac[i + 12 * j];
      for (int j = 0; j < 26; ++j) {
        EXPECT_NEAR(row[j], row_expected[j], 1e-7 * std::max(1.0, std::abs(row_expected[j])))
            << c.what << " CC(" << i + 1 << ") by XALL(" << j + 1 << ")";
      }
      // Constraints depend on the paths alone, so the columns of means and variances must be
      // exactly 0, not merely small.
      for (int j = 14; j < 26; ++j) EXPECT_EQ(row[j], 0.0);
    }
  }
}

TEST_F(Likelihood3b, GradientIsThatOfTheFallbackWhereNotPositiveDefinite) {
  reference::Uniform random{81};
  for (int point = 0; point < 3; ++point) {
    std::vector<double> xall = random_paths(random);
    // Larger paths than random_paths draws, to imply correlations too strong for a valid matrix.
    // At H = 0.75 and C = 0.65, H^2 + C^2 is already 0.985, before the term 2 H C R is added.
    xall[0] = random(0.7, 0.8);  // H
    xall[1] = random(0.6, 0.7);  // C
    xall[7] = random(0.6, 0.7);  // FF
    xall[8] = random(0.6, 0.7);  // FM
    xall[9] = random(0.8, 0.9);  // B
    std::vector<double> gx(26);
    std::vector<double> cjac(12 * 26);
    const FamilyFit with =
        likelihood_3b_gradient(xall, cordat, cc, parms, fixture.view(), work, gx, cjac);
    // Without such a family the point would not exercise the fallback, so the test ends here
    // instead of passing for the wrong reason.
    ASSERT_GT(with.not_positive_definite, 0) << point;
    // A small eigenvalue makes the higher derivatives large: a short step.
    const auto fx = [&](const std::vector<double>& x) { return reference_fx_3b(fixture, x); };
    const std::vector<double> expected = reference::difference_gradient(fx, xall, 3e-5);
    EXPECT_LT(reference::worst_relative_error(gx, expected), 1e-7) << point;
  }
}

TEST_F(Likelihood3b, GradientModelFunctionWorksOnTheSharedAreas) {
  const std::vector<double> xall =
      model_3b({0.6, 0.5, 0.9, 1.1, 0.3, 0.2, 0.1, 0.3, 0.2, 0.7, 0.4, 1.2, 0.3, 0.8});
  // Eleven slots, unlike the 12 elsewhere, so the Jacobian's row count must follow the caller's
  // constraint count.
  std::vector<double> expected_gx(26), expected_cjac(11 * 26);
  std::array<double, 11> expected_cc{};
  const FamilyFit expected = likelihood_3b_gradient(
      xall, cordat, expected_cc, parms, fixture.view(), work, expected_gx, expected_cjac);
  reference::store_in_family_area(fixture);
  gof_.on = 0;
  posdef_.count = 99;
  double fx = 0.0, plain_fx = 0.0;
  std::array<double, 11> shared_cc{}, plain_cc{};
  // Filled with 5.0 so that an element left unwritten, such as a 0 in the surplus row, fails the
  // comparison.
  std::vector<double> gx(26), cjac(11 * 26, 5.0);
  const int32_t nall = 26, nc = 11;
  fun3b_(&plain_fx, xall.data(), &nall, plain_cc.data(), &nc);
  fun3bg_(&fx, xall.data(), &nall, gx.data(), shared_cc.data(), &nc, cjac.data());
  EXPECT_EQ(fx, plain_fx);
  EXPECT_EQ(fx, expected.neg_log_likelihood);
  EXPECT_EQ(shared_cc, plain_cc);
  EXPECT_EQ(posdef_.count, 0);
  EXPECT_EQ(gx, expected_gx);
  EXPECT_EQ(cjac, expected_cjac);
  EXPECT_EQ(parms_.r, parms.r);
  input::FamilyAreaWriter().family_count() = 0;
}

}  // namespace
}  // namespace loomkin::models
