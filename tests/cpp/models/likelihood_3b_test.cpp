#include "models/likelihood_3b.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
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
  std::array<double, 36> cordat{};
  std::array<double, 12> cc{};
  loomkin_parms parms{};
  FamilyLikelihood work{100, 1000};

  FamilyFit fit(const std::vector<double>& xall) {
    return likelihood_3b(xall, cordat, cc, parms, fixture.view(), {}, work);
  }
};

// At the starting paths every correlation is 0, so each value contributes
// its own univariate normal term.
TEST_F(Likelihood3b, StartingPathsGiveIndependentValues) {
  const FamilyFit result = fit(model_3b({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
  double expected = 0.0;
  std::size_t read = 0;
  for (std::int32_t f = 0; f < fixture.families; ++f) {
    for (int v = 0; v < 6; ++v) {
      for (int k = 0; k < fixture.counts[6 * f + v]; ++k) {
        const double d = fixture.values[read++] - kMeans[v];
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
  const auto r = [&](int i, int j) { return cordat[6 * (j - 1) + (i - 1)]; };
  for (int i = 1; i <= 5; ++i) {
    for (int j = i + 1; j <= 6; ++j) xall_3a.push_back(r(i, j));
  }
  xall_3a.insert(xall_3a.end(), {r(5, 5), r(6, 6), r(6, 5)});
  std::array<double, 36> cordat_3a{};
  FamilyLikelihood other(100, 1000);
  const FamilyFit a = likelihood_3a(xall_3a, cordat_3a, fixture.view(), {}, other);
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
      const reference::Families one = fixture.single((f * 3 + round) % fixture.families);
      twice.add(one.counts, one.values);
    }
  }
  const FamilyFit all = likelihood_3b(xall, cordat, cc, parms, twice.view(), {}, work);
  double fx = 0.0;
  for (std::int32_t f = 0; f < twice.families; ++f) {
    FamilyLikelihood fresh(1, 40);
    fx += likelihood_3b(xall, cordat, cc, parms, twice.single(f).view(), {}, fresh)
              .neg_log_likelihood;
  }
  EXPECT_EQ(all.neg_log_likelihood, fx);
}

TEST_F(Likelihood3b, StopsOnAWrongParameterOrConstraintCount) {
  std::vector<double> xall = model_3b({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1});
  try {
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
  const FamilyFit expected = fit(xall);
  reference::store_in_family_area(fixture);
  gof_.on = 0;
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
  famdat_.nfam = 0;
}

}  // namespace
}  // namespace loomkin::models
