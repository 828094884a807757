// Fits of the same families in other units: the phenotype x -> a x + b
// (by a TX card, so that the values are stored in single precision as the
// data reader stores them) gives the transformed means and variances, the
// same correlations and paths, -2 ln L shifted by 2 N ln a (N the values of
// the phenotype) and the same verdict, for both models; default bounds that
// do not contain the data are widened and said so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/job_run.h"
#include "input/analysis_terse.h"
#include "input/family_store.h"
#include "loomkin/input.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

struct Scale {
  double a, b;
};

struct Fit : test::JobRun {
  int phenotype_values = 0;  // N: PF, PM and PC values of the families
};

// The job with "TX PH = a * PH + b" after its FM card.
Fit run_scaled(driver::Program program,
               const std::string& job,
               const std::string& data,
               Scale s,
               driver::JobOptions options = {}) {
  Fit fit;
  char tx[96];
  std::snprintf(tx, sizeof tx, "TX PH = %.9f * PH %c %.9f\n", s.a, s.b < 0.0 ? '-' : '+',
                std::abs(s.b));
  fit.run(program, test::job_with_card_after_fm(job, tx, fit.dir), data, options);
  for (int f = 0; f < famdat_.nfam; ++f)
    for (int v : {0, 2, 4}) fit.phenotype_values += famdat_.nfv[f][v];
  return fit;
}

// A fixed field that overflowed: a run of asterisks anywhere but in the
// report's messages ("** ...", "*** ...") and the rules of the variance
// components page.
bool overflowing(const std::string& line) {
  if (line.find("***") == std::string::npos) return false;
  const std::size_t text = line.find_first_not_of(' ');
  if (line.compare(text, 3, "** ") == 0 || line.compare(text, 4, "*** ") == 0 ||
      line.compare(text, 3, "TX ") == 0)
    return false;
  return line.find_first_not_of("* ") != std::string::npos;
}

enum class Kind { phenotype_mean, phenotype_variance, free_of_units };

// Parameters by name: the phenotype's means and variances, the rest.
Kind kind_of(const std::string& name) {
  if (name == "UPF" || name == "UPM" || name == "UPC") return Kind::phenotype_mean;
  if (name == "VPF" || name == "VPM" || name == "VPC") return Kind::phenotype_variance;
  return Kind::free_of_units;
}

// Every analysis of `scaled` against the same analysis of `base`: each
// estimate within 1% of its standard error (in the new units) of the
// transformed one, -2 ln L within 0.01 of its shift, the same verdict.
void expect_equivariant(const Fit& base, const Fit& scaled, Scale s) {
  ASSERT_EQ(scaled.record.analyses.size(), base.record.analyses.size());
  EXPECT_EQ(scaled.phenotype_values, base.phenotype_values);
  for (const std::string& line : scaled.terse) EXPECT_FALSE(overflowing(line)) << line;
  for (std::size_t k = 0; k < base.record.analyses.size(); ++k) {
    const driver::AnalysisRecord& a0 = base.record.analyses[k];
    const driver::AnalysisRecord& a1 = scaled.record.analyses[k];
    ASSERT_TRUE(a0.fit && a1.fit) << "analysis " << k + 1;
    EXPECT_TRUE(a1.fit->converged) << "analysis " << k + 1;
    EXPECT_EQ(a1.fit->converged, a0.fit->converged);
    const double shift = 2.0 * base.phenotype_values * std::log(s.a);
    EXPECT_NEAR(a1.fit->minus_2_ln_l, a0.fit->minus_2_ln_l + shift, 0.01) << "analysis " << k + 1;
    for (std::size_t i = 0; i < a0.parameters.size(); ++i) {
      const driver::ParameterRecord& p0 = a0.parameters[i];
      const driver::ParameterRecord& p1 = a1.parameters[i];
      if (p0.status != driver::ParameterStatus::estimated || !p0.standard_error) continue;
      double expected = *p0.estimate, unit = 1.0;
      switch (kind_of(p0.name)) {
        case Kind::phenotype_mean:
          expected = s.a * expected + s.b, unit = s.a;
          break;
        case Kind::phenotype_variance:
          expected *= s.a * s.a, unit = s.a * s.a;
          break;
        case Kind::free_of_units:
          break;
      }
      ASSERT_TRUE(p1.estimate) << p0.name;
      EXPECT_NEAR(*p1.estimate, expected, 0.01 * unit * *p0.standard_error)
          << "analysis " << k + 1 << " " << p0.name << " a " << s.a << " b " << s.b;
    }
  }
}

// The cases: a from 1e-3 to 1e4, b up to 1e3 a SD (the phenotype's SD is
// about 1.9 in both data sets, its mean about 10); {520, 4800} gives a
// variance of about 1e6 and a mean of about 1e4.
constexpr Scale kScales[] = {{1e-3, 0.0},    {1e-3, 1.0},    {2e-3, -3.8}, {0.05, -3.0},
                             {30.0, 0.0},    {1.0, 1500.0},  {1e2, 1e4},   {1e4, -1e7},
                             {1.0, -1900.0}, {520.0, 4800.0}};

TEST(DataScale, Model3aFitsGiveTheSameResultsInAnyUnits) {
  const std::string job = LOOMKIN_EXAMPLES "/nuclear.job", data = LOOMKIN_EXAMPLES "/nuclear.dat";
  const Fit base = run_scaled(driver::Program::loom3a, job, data, {1.0, 0.0});
  for (const Scale& s : kScales) {
    SCOPED_TRACE(testing::Message() << "a " << s.a << " b " << s.b);
    expect_equivariant(base, run_scaled(driver::Program::loom3a, job, data, s), s);
  }
}

TEST(DataScale, Model3bFitsGiveTheSameResultsInAnyUnits) {
  const std::string job = LOOMKIN_TEST_DATA "/fit3b/small.job";
  const std::string data = LOOMKIN_TEST_DATA "/fit3b/small.dat";
  const Fit base = run_scaled(driver::Program::loom3b, job, data, {1.0, 0.0});
  for (const Scale& s : kScales) {
    SCOPED_TRACE(testing::Message() << "a " << s.a << " b " << s.b);
    expect_equivariant(base, run_scaled(driver::Program::loom3b, job, data, s), s);
  }
}

// The paths the PA card leaves unset start where the path model's
// correlations best match the approximate ones: a search in the data's
// correlations, which do not change with the units.
TEST(DataScale, Model3bAutomaticStartsGiveTheSameResultsInAnyUnits) {
  const std::string job = LOOMKIN_TEST_DATA "/fit3b/automatic_starts.job";
  const std::string data = LOOMKIN_TEST_DATA "/fit3b/small.dat";
  const Fit base = run_scaled(driver::Program::loom3b, job, data, {1.0, 0.0});
  const auto automatic = [](const Fit& fit) {
    return std::ranges::any_of(fit.terse, [](const std::string& line) {
      return line.starts_with(" AUTOMATIC STARTING VALUES");
    });
  };
  ASSERT_TRUE(automatic(base));
  for (const Scale& s : kScales) {
    SCOPED_TRACE(testing::Message() << "a " << s.a << " b " << s.b);
    const Fit scaled = run_scaled(driver::Program::loom3b, job, data, s);
    EXPECT_TRUE(automatic(scaled));
    expect_equivariant(base, scaled, s);
  }
}

TEST(DataScale, SeveralStartsFindTheSameOptimumInAnyUnits) {
  const std::string job = LOOMKIN_EXAMPLES "/nuclear.job", data = LOOMKIN_EXAMPLES "/nuclear.dat";
  driver::JobOptions options;
  options.starts = 4;
  const Fit base = run_scaled(driver::Program::loom3a, job, data, {1.0, 0.0}, options);
  for (const Scale& s :
       {Scale{1e-3, 0.0}, Scale{30.0, 0.0}, Scale{1.0, 1500.0}, Scale{1e4, -1e7}}) {
    SCOPED_TRACE(testing::Message() << "a " << s.a << " b " << s.b);
    const Fit scaled = run_scaled(driver::Program::loom3a, job, data, s, options);
    expect_equivariant(base, scaled, s);
    for (std::size_t k = 0; k < base.record.analyses.size(); ++k) {
      const driver::StartsRecord& s0 = base.record.analyses[k].starts;
      const driver::StartsRecord& s1 = scaled.record.analyses[k].starts;
      ASSERT_FALSE(s0.optima.empty() || s1.optima.empty());
      EXPECT_EQ(s1.optima.front().starts, s0.optima.front().starts) << "analysis " << k + 1;
    }
  }
}

TEST(DataScale, DefaultBoundsThatDoNotContainTheDataAreWidenedAndSaidSo) {
  const std::string job = LOOMKIN_EXAMPLES "/nuclear.job", data = LOOMKIN_EXAMPLES "/nuclear.dat";
  const Fit base = run_scaled(driver::Program::loom3a, job, data, {1.0, 0.0});
  for (const driver::AnalysisRecord& a : base.record.analyses)
    EXPECT_TRUE(a.bounds_widened.empty());
  std::size_t lines = 0;
  for (const std::string& line : base.terse)
    lines += line.find("BOUNDS WIDENED") != std::string::npos;
  EXPECT_EQ(lines, 0u);

  // The phenotype x 30: variances about 3000, within a factor 100 of 1000.
  const Fit scaled = run_scaled(driver::Program::loom3a, job, data, {30.0, 0.0});
  const driver::RunRecord& r = scaled.record;
  ASSERT_TRUE(r.family_summary);
  std::string line = " BOUNDS WIDENED TO CONTAIN THE DATA:";
  for (const char* name : {"VPF", "VPM", "VPC"}) {
    const std::size_t v = name[1] == 'P' && name[2] == 'F' ? 0 : name[2] == 'M' ? 2 : 4;
    char entry[64];
    std::snprintf(entry, sizeof entry, " %s (0, %.6G)", name,
                  1000.0 * r.family_summary->variance[v]);
    line += entry;
  }
  EXPECT_EQ(std::count(scaled.terse.begin(), scaled.terse.end(), line), 1) << line;
  for (const driver::AnalysisRecord& a : r.analyses) {
    ASSERT_EQ(a.bounds_widened.size(), 3u);
    EXPECT_EQ(a.bounds_widened[0].parameter, "VPF");
    EXPECT_EQ(a.bounds_widened[0].lower, 0.0);
    EXPECT_DOUBLE_EQ(a.bounds_widened[0].upper, 1000.0 * r.family_summary->variance[0]);
    EXPECT_EQ(a.bounds_widened[2].parameter, "VPC");
    ASSERT_TRUE(a.fit && a.fit->optimality);
    EXPECT_TRUE(a.fit->optimality->held_at_bound.empty());
  }
}

}  // namespace
}  // namespace loomkin
