/*
 * Compares the ways of evaluating the family likelihood: the per-family sum, the grouped sum with
 * and without gradient, and the model functions that read the shared family area. The main method
 * is to run a work space over data whose count vectors recur and demand the result of new work
 * spaces with nothing to reuse. Equality is exact where the same bits are promised, and a small
 * relative tolerance applies where grouping changes the order of summation. Tests that go through
 * fun3a and its relatives first store families in the global area and set its family count to 0
 * when done.
 */
#include "models/family_likelihood.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/stop.h"
#include "input/family_assembly.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "models/family_reference.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "support/allocation_counter.h"
#include "support/test_support.h"

namespace loomkin::models {
namespace {

// Means, variances and a correlation matrix; `sibling_pc` is R55.
struct ModelArrays {
  std::array<double, 6> means{0.1, 0.4, -0.2, 0.3, 0.05, 0.5};
  std::array<double, 6> variances{1.2, 0.8, 1.5, 0.9, 1.1, 0.7};
  std::array<double, 36> cordat{};
  explicit ModelArrays(double sibling_pc) {
    const double upper[15] = {0.30, 0.20, 0.10, 0.25, 0.12, 0.08, 0.15, 0.11,
                              0.18, 0.35, 0.22, 0.14, 0.09, 0.16, 0.07};
    int k = 0;
    for (int i = 0; i < 6; ++i) {
      cordat[6 * i + i] = 1.0;
      // Fills the upper triangle row by row into column storage: upper[0] = 0.30 goes to element 6
      // as R12, and upper[14] = 0.07 to element 34 as R56.
      for (int j = i + 1; j < 6; ++j) cordat[6 * j + i] = upper[k++];
    }
    // The last two diagonal places hold correlations between different children, R55 and R66,
    // instead of 1. The place below the diagonal in column 4 holds R65, PC with IC of the same
    // child. The other places below the diagonal stay 0.
    cordat[6 * 4 + 4] = sibling_pc;
    cordat[6 * 5 + 5] = 0.24;
    cordat[6 * 4 + 5] = 0.40;
  }
  NormalModel model() const { return {means, variances, cordat}; }
};

// The fixture's families many times over, in an order that interleaves
// count vectors so that equal vectors are rarely neighbours.
reference::Families scrambled(const reference::Families& fixture) {
  // The forty entries index the fixture from 0 to 9, so the fixture file must hold at least ten
  // families; single does not check its argument.
  const int order[] = {2, 0, 7, 2, 3, 9, 3, 1, 8, 2, 4, 5, 6, 7, 3, 8, 0, 9, 9, 1,
                       5, 2, 6, 3, 4, 7, 8, 1, 0, 3, 2, 9, 5, 7, 6, 4, 3, 8, 2, 2};
  reference::Families out;
  for (int f : order) {
    const reference::Families one = fixture.single(f);
    out.add(one.counts, one.values);
  }
  return out;
}

class FamilyLikelihoodTest : public ::testing::Test {
 protected:
  reference::Families fixture =
      reference::read_families(LOOMKIN_TEST_DATA "/likelihood/families.txt");
  // Built from fixture, so it has to be declared after it: members are initialized in declaration
  // order.
  reference::Families families = scrambled(fixture);
  FamilyLikelihood work{100};
};

// Decomposing each family anew is what a one-family evaluation does; adding
// those results in storage order must reproduce the evaluation bit for bit,
// for positive-definite and failed decompositions alike.
TEST_F(FamilyLikelihoodTest, ReusedDecompositionsGiveTheResultOfDecomposingEveryFamilyAnew) {
  // With R55 = -0.9, three PC values in a family give their correlation block the eigenvalue 1 - 2
  // * 0.9 = -0.8, so the covariance matrix cannot be positive definite and the fallback is used.
  for (double r55 : {0.28, -0.9}) {
    const ModelArrays m(r55);
    const FamilyFit all = work.evaluate(families.view(), m.model(), {});
    double fx = 0.0;
    std::int32_t not_positive_definite = 0;
    for (std::int32_t f = 0; f < families.families; ++f) {
      // A new work space per family has no earlier decomposition to draw on, which makes its
      // result the independent side of the comparison.
      FamilyLikelihood fresh(1);
      const FamilyFit one = fresh.evaluate(families.single(f).view(), m.model(), {});
      // Rounding depends on the order of addition, so the terms are added in storage order to
      // allow the exact comparison below.
      fx += one.neg_log_likelihood;
      not_positive_definite += one.not_positive_definite;
    }
    EXPECT_EQ(all.neg_log_likelihood, fx) << r55;
    EXPECT_EQ(all.not_positive_definite, not_positive_definite) << r55;
    if (r55 < 0) {
      // Guards the test itself: without enough failed decompositions in the data, the equalities
      // above would say little about the fallback.
      EXPECT_GT(not_positive_definite, 5);
    }
  }
}

TEST_F(FamilyLikelihoodTest, SortsTheFamiliesAgainWhenTheirCountsChange) {
  const ModelArrays m(-0.9);
  const auto fresh = [&](const reference::Families& data) {
    FamilyLikelihood one(100);
    return one.evaluate(data.view(), m.model(), {}).neg_log_likelihood;
  };
  reference::Families reversed;
  for (std::int32_t f = families.families - 1; f >= 0; --f) {
    const reference::Families one = families.single(f);
    reversed.add(one.counts, one.values);
  }
  reference::Families shifted = families;  // same counts, other values
  for (float& x : shifted.values) x += 0.25f;
  // The one work space sees the data change in turn: another order of the counts, the first order
  // again, the same counts with other values, and the unscrambled fixture. A stale order or stale
  // values would differ from the fresh result.
  for (const reference::Families* data : {&families, &reversed, &families, &shifted, &fixture}) {
    EXPECT_EQ(work.evaluate(data->view(), m.model(), {}).neg_log_likelihood, fresh(*data));
  }
}

std::vector<std::string> fit_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  for (const std::string& line : test::read_lines(path)) {
    // Recognizes a family's line by its shape: 56 characters, with " (" at 34 and ")" at 38. The
    // length is tested first, which keeps the later positions within the line.
    if (line.size() == 56 && line.compare(34, 2, " (") == 0 && line[38] == ')') {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(FamilyLikelihoodTest, GoodnessOfFitLinesAreThoseOfDecomposingEveryFamilyAnew) {
  const ModelArrays m(-0.9);
  const auto dir = test::scratch_dir();
  constexpr int kUnit = 41;
  io::open(kUnit, (dir / "all.plx").string(), io::OpenStatus::unknown);
  const FamilyFit on = work.evaluate(families.view(), m.model(), {true, kUnit});
  // The unit is closed before the file is read, and its number is then used again for the
  // one-family files.
  io::close(kUnit);
  const FamilyFit off = work.evaluate(families.view(), m.model(), {});
  EXPECT_EQ(on.neg_log_likelihood, off.neg_log_likelihood);

  const std::vector<std::string> all = fit_lines(dir / "all.plx");
  ASSERT_EQ(all.size(), static_cast<std::size_t>(families.families));
  const std::string text = test::read_file(dir / "all.plx");
  // The first and last occurrence coincide when the heading is not repeated, so the families share
  // one heading.
  EXPECT_EQ(text.find("GOODNESS OF FIT CHI SQUARES"), text.rfind("GOODNESS OF FIT CHI SQUARES"));
  for (std::int32_t f = 0; f < families.families; ++f) {
    const auto path = dir / ("one" + std::to_string(f) + ".plx");
    io::open(kUnit, path.string(), io::OpenStatus::unknown);
    FamilyLikelihood fresh(1);
    fresh.evaluate(families.single(f).view(), m.model(), {true, kUnit});
    io::close(kUnit);
    const std::vector<std::string> one = fit_lines(path);
    ASSERT_EQ(one.size(), 1u);
    // Characters 11 to 16 hold the 1-based family number. A family evaluated alone has a different
    // number there, so the texts are compared from character 17 on.
    EXPECT_EQ(std::stoi(all[f].substr(11, 6)), f + 1);
    EXPECT_EQ(all[f].substr(17), one[0].substr(17)) << f;
  }
}

TEST_F(FamilyLikelihoodTest, AnEvaluationAllocatesNothingOnceSetUp) {
  const ModelArrays m(-0.9);
  // The first evaluation may allocate while it sets up; counting starts afterwards, with the same
  // data and model.
  work.evaluate(families.view(), m.model(), {});
  const test::AllocationCount allocations;
  work.evaluate(families.view(), m.model(), {});
  EXPECT_EQ(allocations.made(), 0);
}

TEST_F(FamilyLikelihoodTest, ModelFunctionsAllocateNothingOnceSetUp) {
  // The model functions take no family argument and read the global area, so the families have to
  // be there before the first call.
  reference::store_in_family_area(families);
  gof_.on = 0;
  std::vector<double> xall_3a(30, 0.1);
  for (int v = 6; v < 12; ++v) xall_3a[v] = 1.0;
  // Entries 14 to 19 are the means and 20 to 25 the variances of ModelArrays, in the order model
  // 3B uses for its last twelve parameters.
  std::vector<double> xall_3b{0.6, 0.5, 0.9, 1.1,  0.3, 0.2,  0.1, 0.3, 0.2, 0.7, 0.4, 1.2, 0.3,
                              0.8, 0.1, 0.4, -0.2, 0.3, 0.05, 0.5, 1.2, 0.8, 1.5, 0.9, 1.1, 0.7};
  std::array<double, 10> cc{};
  std::array<double, 30> gx{};
  std::array<double, 10 * 30> cjac{};
  double fx = 0.0;
  const auto evaluate_all = [&] {
    fun3a(fx, xall_3a, cc);
    fun3b(fx, xall_3b, cc);
    fun3a_gradient(fx, xall_3a, gx, cc, cjac);
    fun3b_gradient(fx, xall_3b, std::span(gx).first(26), cc, std::span(cjac).first(10 * 26));
    // The second step is zero, so fun3a_steps also runs with a parameter that has no step.
    const std::array<double, 30> h{1e-4, 0.0,  1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4,
                                   1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4,
                                   1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4};
    fun3a_steps(fx, xall_3a, h, gx);
  };
  evaluate_all();
  const test::AllocationCount allocations;
  evaluate_all();
  // Also where the fallback and its derivative are at work.
  xall_3a[27] = -0.9;
  // Runs inside the same count, with no new warm-up, so even the first use of the fallback by
  // these functions must not allocate.
  evaluate_all();
  EXPECT_EQ(allocations.made(), 0);
  input::FamilyAreaWriter().family_count() = 0;
}

TEST_F(FamilyLikelihoodTest, TakesAFamilyOfThirtyValues) {
  reference::Families big;
  // 15 + 15 = 30 values is the largest family accepted; 31 values stop the evaluation in the last
  // test.
  big.add({0, 0, 0, 0, 15, 15}, std::vector<float>(30, 0.25f));
  const FamilyFit fit = work.evaluate(big.view(), ModelArrays(0.28).model(), {});
  EXPECT_TRUE(std::isfinite(fit.neg_log_likelihood));
}

// Data shapes for the grouped evaluation: the families with the values moved
// to `offset` (large means are where moments about 0 would lose digits).
struct GroupShape {
  const char* what;
  std::vector<std::vector<std::int32_t>> counts;  // the count vectors, cycled
  std::int32_t families;
  double offset;
};

reference::Families shaped(const GroupShape& shape, std::uint64_t seed) {
  reference::Uniform random{seed};
  reference::Families out;
  for (std::int32_t f = 0; f < shape.families; ++f) {
    // Count vectors are dealt out in rotation, so families of one group are never neighbours when
    // there are several vectors.
    const auto& c = shape.counts[static_cast<std::size_t>(f) % shape.counts.size()];
    std::vector<float> values;
    for (int v = 0; v < 6; ++v) {
      for (int k = 0; k < c[v]; ++k) {
        // Values are stored as float. Near 1e4 neighbouring floats are about 0.001 apart, so the
        // data carry that rounding, but both sides of a comparison read the same stored values.
        values.push_back(static_cast<float>(shape.offset + random(-1.5, 1.5)));
      }
    }
    out.add(c, values);
  }
  return out;
}

// The model of ModelArrays with the means moved to `offset`.
struct ShiftedModel : ModelArrays {
  // Moving the means together with the data keeps the deviations the same size, so a loss of
  // digits at a large offset comes from the way the sums are formed.
  ShiftedModel(double r55, double offset) : ModelArrays(r55) {
    for (double& m : means) m += offset;
  }
};

// The shapes vary group size and family size: 60 families over three vectors make groups of 20,
// the last shape makes groups of one, and the thirty-value shape reaches the size limit.
const GroupShape kGroupShapes[] = {
    {"complete families", {{1, 1, 1, 1, 2, 2}, {1, 1, 1, 1, 3, 3}, {1, 1, 1, 1, 1, 1}}, 60, 0.0},
    {"means of 1e4", {{1, 1, 1, 1, 2, 2}, {1, 1, 1, 1, 3, 1}, {1, 0, 1, 1, 2, 0}}, 90, 1e4},
    {"one-member families", {{1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0}}, 45, 1e4},
    {"no fathers, no indices", {{0, 0, 1, 0, 2, 0}, {0, 0, 1, 0, 3, 0}}, 40, 50.0},
    {"thirty values", {{1, 1, 1, 1, 13, 13}, {0, 0, 0, 0, 15, 15}}, 12, 1e4},
    {"every count vector once",
     {{1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 4, 2}, {0, 1, 0, 1, 2, 2}},
     3,
     1e4},
};

// The families' -ln L and its gradient from the group statistics against the
// per-family sum in storage order, the gradient against the sum of the
// families' gradients (each family a group of its own).
TEST_F(FamilyLikelihoodTest, GroupedValueAndGradientAreThePerFamilySums) {
  std::uint64_t seed = 7;
  for (const GroupShape& shape : kGroupShapes) {
    const reference::Families data = shaped(shape, ++seed);
    for (double r55 : {0.28, -0.9}) {
      const ShiftedModel m(r55, shape.offset);
      // Two work spaces keep the sides apart, so the grouped evaluation cannot profit from what
      // the per-family one has prepared.
      FamilyLikelihood per_family(100), grouped(100);
      const FamilyFit expected = per_family.evaluate(data.view(), m.model(), {});
      const FamilyFit value = grouped.evaluate_grouped(data.view(), m.model(), {});
      NormalModelGradient gradient;
      const FamilyFit with = grouped.evaluate_with_gradient(data.view(), m.model(), gradient);
      EXPECT_NEAR(value.neg_log_likelihood, expected.neg_log_likelihood,
                  1e-12 * std::abs(expected.neg_log_likelihood))
          << shape.what << " R55 " << r55;
      // Asking for the gradient must not change the value at all, hence the exact comparison,
      // unlike the one with the per-family sum.
      EXPECT_EQ(with.neg_log_likelihood, value.neg_log_likelihood) << shape.what;
      EXPECT_EQ(value.not_positive_definite, expected.not_positive_definite) << shape.what;

      NormalModelGradient sum;
      for (std::int32_t f = 0; f < data.families; ++f) {
        FamilyLikelihood one(1);
        NormalModelGradient g;
        one.evaluate_with_gradient(data.single(f).view(), m.model(), g);
        for (int v = 0; v < 6; ++v) {
          // The sum relies on a new NormalModelGradient starting at zero.
          sum.means[v] += g.means[v];
          sum.variances[v] += g.variances[v];
        }
        for (int k = 0; k < 36; ++k) sum.correlations[k] += g.correlations[k];
      }
      // Joins 6 + 6 + 36 components into one vector per side. The error measure then takes its
      // floor for small components, 1% of the largest, from all 48 together.
      std::vector<double> all, expected_all;
      for (const NormalModelGradient* g : {&gradient, &sum}) {
        auto& to = g == &gradient ? all : expected_all;
        to.insert(to.end(), g->means.begin(), g->means.end());
        to.insert(to.end(), g->variances.begin(), g->variances.end());
        to.insert(to.end(), g->correlations.begin(), g->correlations.end());
      }
      EXPECT_LT(reference::worst_relative_error(all, expected_all), 1e-9)
          << shape.what << " R55 " << r55;
    }
  }
}

// Deterministic: fresh work spaces, and one that sorted other data in
// between, give the same bits.
TEST_F(FamilyLikelihoodTest, GroupedEvaluationGivesTheSameBitsEveryTime) {
  const ModelArrays m(-0.9);
  NormalModelGradient first_gradient, gradient;
  const double first =
      work.evaluate_with_gradient(families.view(), m.model(), first_gradient).neg_log_likelihood;
  // Makes work group other data, so that its next evaluation of families cannot simply continue
  // from the first one.
  work.evaluate_grouped(fixture.view(), m.model(), {});
  for (int round = 0; round < 2; ++round) {
    FamilyLikelihood fresh(100);
    // Round 0 goes back to the used work space and round 1 takes a new one; both must match the
    // first value and gradient bit for bit.
    FamilyLikelihood& w = round == 0 ? work : fresh;
    EXPECT_EQ(w.evaluate_with_gradient(families.view(), m.model(), gradient).neg_log_likelihood,
              first);
    EXPECT_EQ(gradient.means, first_gradient.means);
    EXPECT_EQ(gradient.variances, first_gradient.variances);
    EXPECT_EQ(gradient.correlations, first_gradient.correlations);
  }
}

// The group statistics of versioned data are kept while the version stays;
// every write of the family area changes it, and so does every exported call
// (its caller may have written the area itself).
TEST_F(FamilyLikelihoodTest, GroupsFollowEveryChangeOfTheFamilyArea) {
  gof_.on = 0;
  std::vector<double> xall(30, 0.1);
  for (int v = 6; v < 12; ++v) xall[v] = 1.0;
  // The expected value comes from likelihood_3a with its own work space and the data passed
  // directly, so it does not depend on the family area or on groups kept for it.
  const auto fresh = [&](const reference::Families& data) {
    FamilyLikelihood one(100);
    std::array<double, 36> cordat{};
    return likelihood_3a(xall, cordat, data.view(), {}, one).neg_log_likelihood;
  };
  const auto shared = [&] {
    double fx = 0.0;
    std::array<double, 1> cc{};
    fun3a(fx, xall, cc);
    return fx;
  };
  reference::Families shifted = families;  // the same counts, other values
  for (float& x : shifted.values) x += 0.5f;

  reference::store_in_family_area(families);
  EXPECT_EQ(shared(), fresh(families));
  reference::store_in_family_area(shifted);
  EXPECT_EQ(shared(), fresh(shifted));

  // One value changed through a writer, with an evaluation while it writes:
  // neither the groups summarized before it nor those of the half-written
  // area serve after it.
  reference::Families changed = shifted;
  changed.values[0] += 2.0f;
  changed.values[1] -= 1.0f;
  {
    // The writer lives to the end of this block, so the evaluation inside happens between the two
    // writes and the one after the block happens when writing is over.
    const input::FamilyAreaWriter area;
    area.values()[0] = changed.values[0];
    // After the first of the two writes the area no longer equals shifted, so equality here would
    // mean that old groups were used.
    EXPECT_NE(shared(), fresh(shifted));
    area.values()[1] = changed.values[1];
  }
  EXPECT_EQ(shared(), fresh(changed));

  // Written behind the library's back, then read through an exported routine.
  for (std::size_t k = 0; k < families.values.size(); ++k) famdat_.x[k] = families.values[k];
  double fx = 0.0;
  std::array<double, 1> cc{};
  const int32_t nall = 30, nc = 1;
  fun3a_(&fx, xall.data(), &nall, cc.data(), &nc);
  EXPECT_EQ(fx, fresh(families));

  // Assembled from records by the data step: position 1 father, 2 mother,
  // 3 child.
  input::start_assembly();
  // Three families of 2, 3 and 3 records, with phenotypes but no index values.
  const double records[][3] = {{1, 1, 0.5},  {1, 3, -0.2}, {2, 2, 1.1},  {2, 3, 0.3},
                               {2, 3, -0.7}, {3, 1, 0.9},  {3, 2, -0.4}, {3, 3, 0.25}};
  for (const auto& [id, position, phenotype] : records) {
    input::IndividualRecord r;
    r.id = input::FamilyId{id, false, {}};
    r.position = position;
    r.phenotype = phenotype;
    input::assemble_record(r, 6);
  }
  input::finish_assembly(6);
  reference::Families assembled;
  assembled.families = famdat_.nfam;
  // The expected data are read back from the area after assembly, so this step tests that the
  // groups follow the new contents, not that the assembly itself is right.
  assembled.counts.assign(&famdat_.nfv[0][0], &famdat_.nfv[0][0] + 6 * famdat_.nfam);
  std::size_t stored = 0;
  // The area does not state how many values are in use; the sum of all counts gives it.
  for (std::int32_t c : assembled.counts) stored += static_cast<std::size_t>(c);
  assembled.values.assign(famdat_.x, famdat_.x + stored);
  ASSERT_EQ(assembled.families, 3);
  EXPECT_EQ(shared(), fresh(assembled));
  // The area outlives the test, so it is left without families.
  input::FamilyAreaWriter().family_count() = 0;
}

// A work space made for one family grows to the data it is given, with the
// values of one made for all of them, whichever sum is asked for.
TEST_F(FamilyLikelihoodTest, WorkSpaceGrowsWithTheFamilies) {
  const ModelArrays m(0.28);
  // Made for one family and given forty, the work space has to grow during the call, and the
  // comparison is exact.
  FamilyLikelihood small(1);
  EXPECT_EQ(small.evaluate(families.view(), m.model(), {}).neg_log_likelihood,
            work.evaluate(families.view(), m.model(), {}).neg_log_likelihood);
  FamilyLikelihood grouped(1);
  EXPECT_EQ(grouped.evaluate_grouped(families.view(), m.model(), {}).neg_log_likelihood,
            work.evaluate_grouped(families.view(), m.model(), {}).neg_log_likelihood);
  EXPECT_EQ(grouped.groups(), work.groups());
}

// One rejected input: counts and families go in as given, values is the number of floats supplied,
// and message is the exact text of the stop.
struct BadFamilies {
  const char* what;
  std::vector<std::int32_t> counts;
  std::size_t values;
  std::int32_t families;
  const char* message;
};

TEST_F(FamilyLikelihoodTest, StopsOnFamilyDataBeyondTheWorkSpace) {
  // Each case breaks one rule. 1 + 2147483647 does not fit in 32 bits, so the size test must not
  // wrap. 1 + 3 - 1 = 3 looks like a valid size, so counts need a check of their own. Two families
  // of 14 values need 28 places where 20 exist, so the first fits and the second does not.
  const BadFamilies cases[] = {
      {"31 values",
       {1, 1, 1, 1, 14, 13, 0, 0, 0, 0, 0, 0},
       40,
       1,
       "FUN: MORE THAN 30 VALUES IN FAMILY"},
      {"a huge count", {1, 0, 0, 0, 2147483647, 0}, 40, 1, "FUN: MORE THAN 30 VALUES IN FAMILY"},
      {"negative count", {1, 0, 0, 0, 3, -1}, 40, 1, "FUN: NEGATIVE COUNT OF VALUES IN FAMILY"},
      {"counts past the values",
       {1, 1, 1, 1, 5, 5, 1, 1, 1, 1, 5, 5},
       20,
       2,
       "FUN: FAMILY VALUES RUN PAST THE FAMILY AREA IN FAMILY"},
      {"families past the counts",
       {1, 0, 0, 0, 0, 0},
       40,
       2,
       "FUN: NUMBER OF FAMILIES OUT OF RANGE"},
      {"negative family number",
       {1, 0, 0, 0, 0, 0},
       40,
       -1,
       "FUN: NUMBER OF FAMILIES OUT OF RANGE"},
  };
  const ModelArrays m(0.28);
  for (const BadFamilies& c : cases) {
    const std::vector<float> values(c.values, 0.5f);
    try {
      work.evaluate({values, c.counts, c.families}, m.model(), {});
      // Records the failure without leaving the test, so the remaining cases still run, on the
      // same work space that earlier stops have interrupted.
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace loomkin::models
