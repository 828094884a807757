#include "models/family_likelihood.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "models/family_reference.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "support/test_support.h"

// Counts every allocation of the test program, to show that an evaluation
// allocates nothing once its work space is set up.
namespace {
std::atomic<long> allocations{0};
}
// GCC takes the free() of these replacements for a mismatch with new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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
      for (int j = i + 1; j < 6; ++j) cordat[6 * j + i] = upper[k++];
    }
    cordat[6 * 4 + 4] = sibling_pc;
    cordat[6 * 5 + 5] = 0.24;
    cordat[6 * 4 + 5] = 0.40;
  }
  NormalModel model() const { return {means, variances, cordat}; }
};

// The fixture's families many times over, in an order that interleaves
// count vectors so that equal vectors are rarely neighbours.
reference::Families scrambled(const reference::Families& fixture) {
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
  reference::Families families = scrambled(fixture);
  FamilyLikelihood work{100, 1000};
};

// Decomposing each family anew is what a one-family evaluation does; adding
// those results in storage order must reproduce the evaluation bit for bit,
// for positive-definite and failed decompositions alike.
TEST_F(FamilyLikelihoodTest, ReusedDecompositionsGiveTheResultOfDecomposingEveryFamilyAnew) {
  for (double r55 : {0.28, -0.9}) {
    const ModelArrays m(r55);
    const FamilyFit all = work.evaluate(families.view(), m.model(), {});
    double fx = 0.0;
    std::int32_t not_positive_definite = 0;
    for (std::int32_t f = 0; f < families.families; ++f) {
      FamilyLikelihood fresh(1, 40);
      const FamilyFit one = fresh.evaluate(families.single(f).view(), m.model(), {});
      fx += one.neg_log_likelihood;
      not_positive_definite += one.not_positive_definite;
    }
    EXPECT_EQ(all.neg_log_likelihood, fx) << r55;
    EXPECT_EQ(all.not_positive_definite, not_positive_definite) << r55;
    if (r55 < 0) {
      EXPECT_GT(not_positive_definite, 5);
    }
  }
}

TEST_F(FamilyLikelihoodTest, SortsTheFamiliesAgainWhenTheirCountsChange) {
  const ModelArrays m(-0.9);
  const auto fresh = [&](const reference::Families& data) {
    FamilyLikelihood one(100, 1000);
    return one.evaluate(data.view(), m.model(), {}).neg_log_likelihood;
  };
  reference::Families reversed;
  for (std::int32_t f = families.families - 1; f >= 0; --f) {
    const reference::Families one = families.single(f);
    reversed.add(one.counts, one.values);
  }
  reference::Families shifted = families;  // same counts, other values
  for (float& x : shifted.values) x += 0.25f;
  for (const reference::Families* data : {&families, &reversed, &families, &shifted, &fixture}) {
    EXPECT_EQ(work.evaluate(data->view(), m.model(), {}).neg_log_likelihood, fresh(*data));
  }
}

std::vector<std::string> fit_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  for (const std::string& line : test::read_lines(path)) {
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
  io::close(kUnit);
  const FamilyFit off = work.evaluate(families.view(), m.model(), {});
  EXPECT_EQ(on.neg_log_likelihood, off.neg_log_likelihood);

  const std::vector<std::string> all = fit_lines(dir / "all.plx");
  ASSERT_EQ(all.size(), static_cast<std::size_t>(families.families));
  const std::string text = test::read_file(dir / "all.plx");
  EXPECT_EQ(text.find("GOODNESS OF FIT CHI SQUARES"), text.rfind("GOODNESS OF FIT CHI SQUARES"));
  for (std::int32_t f = 0; f < families.families; ++f) {
    const auto path = dir / ("one" + std::to_string(f) + ".plx");
    io::open(kUnit, path.string(), io::OpenStatus::unknown);
    FamilyLikelihood fresh(1, 40);
    fresh.evaluate(families.single(f).view(), m.model(), {true, kUnit});
    io::close(kUnit);
    const std::vector<std::string> one = fit_lines(path);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(std::stoi(all[f].substr(11, 6)), f + 1);
    EXPECT_EQ(all[f].substr(17), one[0].substr(17)) << f;
  }
}

TEST_F(FamilyLikelihoodTest, AnEvaluationAllocatesNothingOnceSetUp) {
  const ModelArrays m(-0.9);
  work.evaluate(families.view(), m.model(), {});
  const long before = allocations.load();
  work.evaluate(families.view(), m.model(), {});
  EXPECT_EQ(allocations.load() - before, 0);
}

TEST_F(FamilyLikelihoodTest, ModelFunctionsAllocateNothingOnceSetUp) {
  reference::store_in_family_area(families);
  gof_.on = 0;
  std::vector<double> xall_3a(30, 0.1);
  for (int v = 6; v < 12; ++v) xall_3a[v] = 1.0;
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
  };
  evaluate_all();
  const long before = allocations.load();
  evaluate_all();
  // Also where the fallback and its derivative are at work.
  xall_3a[27] = -0.9;
  evaluate_all();
  EXPECT_EQ(allocations.load() - before, 0);
  famdat_.nfam = 0;
}

TEST_F(FamilyLikelihoodTest, TakesAFamilyOfThirtyValues) {
  reference::Families big;
  big.add({0, 0, 0, 0, 15, 15}, std::vector<float>(30, 0.25f));
  const FamilyFit fit = work.evaluate(big.view(), ModelArrays(0.28).model(), {});
  EXPECT_TRUE(std::isfinite(fit.neg_log_likelihood));
}

struct BadFamilies {
  const char* what;
  std::vector<std::int32_t> counts;
  std::size_t values;
  std::int32_t families;
  const char* message;
};

TEST_F(FamilyLikelihoodTest, StopsOnFamilyDataBeyondTheWorkSpace) {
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
      {"more values than the work space",
       {1, 0, 0, 0, 0, 0},
       1001,
       1,
       "FUN: FAMILY VALUES EXCEED THE WORK SPACE"},
  };
  const ModelArrays m(0.28);
  for (const BadFamilies& c : cases) {
    const std::vector<float> values(c.values, 0.5f);
    try {
      work.evaluate({values, c.counts, c.families}, m.model(), {});
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace loomkin::models
