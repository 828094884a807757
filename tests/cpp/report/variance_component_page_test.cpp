/*
 * Checks the standard errors of the variance components against an independent numerical
 * calculation, then checks the page that vap_ prints from them. WorkedFit supplies the paths,
 * their flags and a covariance matrix; delta_se differentiates components() numerically and serves
 * as the yardstick for variance_components(). The page tests send vap_ through vap_lines into a
 * scratch file and compare the lines with text formatted from variance_components(), called with
 * the same step kDh so that the printed digits can agree. The last test checks the stop on a wrong
 * number of paths.
 */
#include "report/variance_component_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/worked_paths_3b.h"
#include "support/test_support.h"

namespace loomkin::report {
namespace {

using namespace loomkin::models;
using namespace models::testing;

// The iterated parameters of the worked case: H, C, Z, P and FF, with FM tied
// to FF; a covariance matrix of theirs in their order.
struct WorkedFit {
  std::array<double, 14> paths = worked_paths();
  // A 1 marks an iterated path. A negative entry ties the path to another, named by its one-based
  // number: -(FF + 1) makes the path follow FF, and the added 1 keeps index 0 distinct from the 0
  // of a fixed path. The number of ones must equal kIterated.
  std::array<int32_t, 14> itp{1, 1, 0, 1, 0, 0, 1, 1, -(FF + 1), 0, 0, 0, 0, 0};
  static constexpr int kIterated = 5;
  // Row and column a of cov belong to path kFree[a], so this order, the order of the ones in itp
  // and the order of sd must change together.
  static constexpr std::array<int, kIterated> kFree{H, C, Z, P, FF};
  std::array<double, kIterated * kIterated> cov{};
  WorkedFit() {
    const double sd[kIterated] = {0.05, 0.04, 0.1, 0.08, 0.06};
    // Every pair of parameters gets correlation 0.3. The first variance is 0.05 * 0.05 = 0.0025
    // and the first covariance 0.05 * 0.04 * 0.3 = 0.0006. The nonzero covariances make the cross
    // terms of the delta method count in the tests.
    for (int a = 0; a < kIterated; ++a)
      for (int b = 0; b < kIterated; ++b)
        cov[static_cast<std::size_t>(b * kIterated + a)] = sd[a] * sd[b] * (a == b ? 1.0 : 0.3);
  }
  ConstMatrix matrix() const { return {cov.data(), kIterated}; }
};

// The delta method with central-difference derivatives in the free
// parameters; moving FF moves FM when `tied`.
double delta_se(const WorkedFit& fit, int component, bool tied) {
  constexpr double kStep = 1e-6;
  std::array<double, WorkedFit::kIterated> g{};
  for (int a = 0; a < WorkedFit::kIterated; ++a) {
    // Works on a copy, so the fit stays as it was for the next derivative. Components are numbered
    // from 1 here, hence the -1.
    auto moved = [&](double by) {
      auto x = fit.paths;
      x[WorkedFit::kFree[a]] += by;
      // Restoring the tie after the step puts FM's share into the derivative for FF. Untied, FM
      // keeps its worked value and that share is missing.
      if (tied) x[FM] = x[FF];
      return components(x)[component - 1];
    };
    g[a] = (moved(kStep) - moved(-kStep)) / (2 * kStep);
  }
  double variance = 0;
  // The quadratic form of gradient and covariance. A gradient of 1 in the first parameter and 0
  // elsewhere would give sqrt(0.0025) = 0.05, that parameter's own standard error.
  for (int a = 0; a < WorkedFit::kIterated; ++a)
    for (int b = 0; b < WorkedFit::kIterated; ++b) variance += g[a] * fit.matrix()(a, b) * g[b];
  return std::sqrt(variance);
}

TEST(VarianceComponents, StandardErrorsAreTheDeltaMethodWithTiedParametersMovedTogether) {
  WorkedFit fit;
  const auto before = fit.paths;
  const VarianceComponents v = variance_components(fit.paths, fit.itp, fit.matrix(), 1e-6, 1);
  // Exact equality on purpose: even a rounding remainder of a differencing step left in the paths
  // would fail.
  EXPECT_EQ(fit.paths, before);
  for (int k = 1; k <= 8; ++k) {
    const double expected = delta_se(fit, k, true);
    // The relative part allows for the two differencing schemes; the absolute 1e-12 keeps the
    // tolerance above zero when the expected error is itself zero.
    EXPECT_NEAR(v.se[k - 1], expected, 1e-5 * expected + 1e-12) << "component " << k;
  }
  // The covariance part 2HCR depends on FF + FM through R: moving FF alone
  // would give a clearly different error.
  const double tied = delta_se(fit, 3, true), alone = delta_se(fit, 3, false);
  // Shows that the case can tell the two apart: ignoring the tie shifts the error by over 5
  // percent, far outside the 1e-5 allowed below.
  EXPECT_GT(std::abs(tied - alone), 0.05 * tied);
  EXPECT_NEAR(v.se[2], tied, 1e-5 * tied);
}

// A component that moves with a path without a standard error has none;
// the others keep theirs.
TEST(VarianceComponents, AComponentOfAPathWithoutAStandardErrorHasNone) {
  WorkedFit fit;
  const VarianceComponents all = variance_components(fit.paths, fit.itp, fit.matrix(), 1e-6, 1);
  for (const bool e : all.se_estimated) EXPECT_TRUE(e);
  for (std::size_t p = 0; p < 14; ++p) {
    // Fixed and tied paths are skipped, which leaves the five free ones.
    if (fit.itp[p] != 1) continue;
    std::vector<char> without(26, 0);
    without[p] = 1;
    const VarianceComponents v =
        variance_components(fit.paths, fit.itp, fit.matrix(), 1e-6, 1, without);
    for (int k = 0; k < 8; ++k) {
      // The component moves with path p exactly where its delta-method
      // error changes when p's variance does.
      std::vector<double> moved(fit.paths.begin(), fit.paths.end());
      // Moves path p alone, even for FF, whose tied FM stays put. That suffices because just the
      // presence of a change is used, not its size.
      moved[p] += 1e-6;
      const double change = models::vapfun(k + 1, moved) - models::vapfun(k + 1, fit.paths);
      // Comparing with exactly 0.0 works because a component that does not use path p is computed
      // twice from the same numbers.
      EXPECT_EQ(v.se_estimated[static_cast<std::size_t>(k)], change == 0.0)
          << "path " << p << ", component " << k + 1;
    }
  }
  const VarianceComponents none = variance_components(fit.paths, fit.itp, fit.matrix(), 1e-6, -1);
  for (const bool e : none.se_estimated) EXPECT_FALSE(e);
}

TEST(VarianceComponents, NoCovarianceOrNoIteratedPathGivesZeroErrors) {
  WorkedFit fit;
  // Both values of IVAR suppress the errors but not the components themselves, which value[0]
  // confirms.
  for (int32_t ivar : {0, -1}) {
    const VarianceComponents v = variance_components(fit.paths, fit.itp, fit.matrix(), 1e-4, ivar);
    for (double se : v.se) EXPECT_EQ(se, 0.0);
    EXPECT_NEAR(v.value[0], 0.36, 1e-15);
  }
  std::array<int32_t, 14> fixed{};
  // FM is still tied, but no flag equals 1: a tie to a fixed path does not count as an iterated
  // parameter.
  fixed[FM] = -(FF + 1);
  const VarianceComponents v = variance_components(fit.paths, fixed, fit.matrix(), 1e-4, 1);
  for (double se : v.se) EXPECT_EQ(se, 0.0);
  EXPECT_NEAR(v.ge_correlation, equilibrium_r(fit.paths), 1e-13);
}

// Entries e = 0..3 are the children's components and e + 4 the adults', so one row takes both from
// the same arrays. A row is 33 + 12 + 8 + 7 + 12 + 7 = 79 characters while the numbers fit their
// fields.
std::string row(const char* label, const VarianceComponents& v, int e) {
  char line[128];
  std::snprintf(line, sizeof line, "%33s%-12s%8.3f(%5.3f)%12.3f(%5.3f)", "", label, v.value[e],
                v.se[e], v.value[e + 4], v.se[e + 4]);
  return line;
}

constexpr double kDh = 1e-4;  // DH of the delta method

// The lines vap_ writes for `fit` with IVAR `ivar`; `cc` holds the
// constraint values in and their quantities out.
std::vector<std::string> vap_lines(WorkedFit& fit, std::array<double, 10>& cc, int32_t ivar) {
  const auto path = test::scratch_dir() / "vap.out";
  constexpr int kUnit = 43;
  io::open(kUnit, path.string(), io::OpenStatus::unknown);
  // The routine takes its scalars by address, so each needs a named variable.
  const int32_t k = 14, ldc = WorkedFit::kIterated, nc = 10, unit = kUnit;
  vap_(&k, fit.paths.data(), fit.itp.data(), fit.cov.data(), &ldc, &nc, cc.data(), &unit, &kDh,
       &ivar);
  io::close(kUnit);
  return test::read_lines(path);
}

// The page's GENETIC row.
std::vector<std::string>::const_iterator genetic_row(const std::vector<std::string>& lines) {
  // Gives end() when there is no such row, so callers assert before dereferencing. The iterator
  // points into `lines`, which must outlive it; the RESIDUAL row is three further on.
  return std::ranges::find_if(
      lines, [](const std::string& l) { return l.find("GENETIC") != std::string::npos; });
}

TEST(Vap, WritesThePageAndTurnsTheConstraintsIntoTheirQuantities) {
  WorkedFit fit;
  std::array<double, 10> cc{0.0, 0.1, 0.2, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.02};
  const auto lines = vap_lines(fit, cc, 1);
  // The first nine values become 1 minus themselves and the tenth stays. The comparison is exact,
  // so 1 - 0.7 is written as the double it yields.
  EXPECT_EQ(cc, (std::array<double, 10>{1.0, 0.9, 0.8, 0.8, 0.7, 0.6, 0.5, 0.4, 0.30000000000000004,
                                        0.02}));

  const VarianceComponents v = variance_components(fit.paths, fit.itp, fit.matrix(), kDh, 1);
  const std::string pad(33, ' '), stars(46, '*');
  std::size_t first = 0;  // after the page header
  while (first < lines.size() && lines[first].find("VARIANCE COMPONENTS") == std::string::npos)
    ++first;
  // A missing heading leaves `first` at lines.size(), and the test ends here instead of comparing
  // an empty page.
  ASSERT_LT(first + 24, lines.size() + 1);
  const std::vector<std::string> page(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                      lines.end());
  char rge[96];
  std::snprintf(rge, sizeof rge, "%sGENOTYPE ENVIRONMENT CORRELATION =%10.4f", pad.c_str(),
                v.ge_correlation);
  const std::vector<std::string> expected = {
      pad + "VARIANCE COMPONENTS WITH STANDARD ERRORS:",
      "",
      pad + stars,
      pad + "SOURCE                     PHENOTYPE",  // a closing 10X writes nothing
      pad + "                  CHILDREN           ADULTS   ",
      pad + stars,
      "",
      row("GENETIC", v, 0),
      row("CULTURAL", v, 1),
      row("COVARIANCE", v, 2),
      row("RESIDUAL", v, 3),
      "",
      pad + stars,
      "",
      "",
      rge,
      "",
      pad + "VALUES OF NON-LINEAR CONSTRAINTS:",
      "",
      pad + "VARIANCE OF CHILD'S PHENOTYPE    =    1.0000",
      pad + "VARIANCE OF ADULT'S PHENOTYPE    =    0.9000",
      pad + "VARIANCE OF CHILD'S ENVIRONMENT  =    0.8000",
      pad + "VARIANCE OF ADULT'S ENVIRONMENT  =    0.8000",
      pad + "VARIANCE OF CHILD'S INDEX        =    0.7000",
      pad + "VARIANCE OF ADULT'S INDEX        =    0.6000",
      pad + "CORRELATION BETWEEN MARITAL C'S  =    0.5000",
      pad + "CORRELATION BETWEEN MARITAL G'S  =    0.4000",
      pad + "MARITAL C  MARITAL G CORRELATION =    0.3000",
      pad + "U * M                            =    0.0200",
  };
  // The page runs to the end of the file, so a surplus line after the last constraint fails too.
  EXPECT_EQ(page, expected);
}

// IVAR = -1: the covariance matrix could not be formed; the fields of the
// standard errors say so instead of showing 0.000.
TEST(Vap, WithoutACovarianceMatrixTheStandardErrorsAreNotEstimated) {
  WorkedFit fit;
  std::array<double, 10> cc{};
  const auto lines = vap_lines(fit, cc, -1);
  const VarianceComponents v = variance_components(fit.paths, fit.itp, fit.matrix(), kDh, -1);
  const auto genetic = genetic_row(lines);
  ASSERT_NE(genetic, lines.end());
  char expected[96];
  // "(N.EST)" has seven characters, as many as "(%5.3f)" gives for a small error, so the adults'
  // column stays in place.
  std::snprintf(expected, sizeof expected, "%sGENETIC     %8.3f(N.EST)%12.3f(N.EST)",
                std::string(33, ' ').c_str(), v.value[0], v.value[4]);
  EXPECT_EQ(*genetic, expected);
  EXPECT_EQ((genetic + 3)->substr(33, 12), "RESIDUAL    ");
  EXPECT_TRUE((genetic + 3)->ends_with("(N.EST)"));
}

// Paths hardly identified give standard errors above 10: wider than the
// (F5.3) field, written with fewer decimals in it.
TEST(Vap, AStandardErrorTooWideForItsFieldKeepsItsColumns) {
  WorkedFit fit;
  // Variances times 1e6 make the standard errors about 1000 times larger.
  for (double& c : fit.cov) c *= 1e6;
  std::array<double, 10> cc{};
  const auto lines = vap_lines(fit, cc, 1);
  const VarianceComponents v = variance_components(fit.paths, fit.itp, fit.matrix(), kDh, 1);
  // From 10 on, three decimals need at least six characters, so without this the case would not
  // exercise the narrow field.
  ASSERT_GT(v.se[0], 10.0);
  const auto genetic = genetic_row(lines);
  ASSERT_NE(genetic, lines.end());
  EXPECT_EQ(genetic->size(), 33u + 12u + 8u + 7u + 12u + 7u) << *genetic;
  EXPECT_EQ(genetic->find('*'), std::string::npos) << *genetic;
  const std::string se = genetic->substr(33 + 12 + 8 + 1, 5);
  // The tolerance is half a unit of the last printed digit: "12.34" has two decimals and may be
  // off by 0.005, "123.4" has one and may be off by 0.05.
  const double decimals = static_cast<double>(se.size() - se.find('.') - 1);
  EXPECT_NEAR(std::stod(se), v.se[0], 0.5 * std::pow(10.0, -decimals)) << se;
}

TEST(Vap, StopsOnAParameterCountOtherThanFourteen) {
  WorkedFit fit;
  std::array<double, 10> cc{};
  try {
    // Just the paths are shortened to twelve; the flags keep their fourteen entries.
    vap(std::span(fit.paths).first(12), fit.itp, fit.matrix(), cc, io::kStdout, 1e-4, 0);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "VAP: NALL INCONSISTENT");
  }
}

}  // namespace
}  // namespace loomkin::report
