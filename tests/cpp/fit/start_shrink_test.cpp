// The start of a polished fit: correlations that give families covariance
// matrices that are not positive definite are shrunk towards 0 with one report
// line; when fixed correlations alone do that, the analysis is not fitted, the
// report and the record say why, and the run goes on with the next analysis.
#include "fit/start_shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "support/test_support.h"

namespace loomkin::fit {
namespace {

const std::string kSmallData = LOOMKIN_TEST_DATA "/fit3a/small.dat";

// R12 = R13 = 0.95 with R23 = -0.95: no correlation matrix of the parents.
constexpr const char* kJob =
    "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n"
    "PA (R12=0.95,R13=0.95,R23=-0.95)\nIT (UPF,VPF,R12,R13,R23)\n"
    "PA (R12=0.95,R13=0.95,R23=-0.95)\nIT (UPF,VPF)\n"
    "IT (UPF,VPF)(POLISH=0)\n<EOF>\n<EOF>\n";

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<std::size_t>(
      std::ranges::count_if(lines, [&](const std::string& l) { return l.starts_with(start); }));
}

TEST(StartShrink, ShrinksIteratedCorrelationsOrLeavesTheAnalysisUnfitted) {
  const auto dir = test::scratch_dir();
  test::write_file(dir / "shrink.job", kJob);
  driver::RunRecord record;
  testing::internal::CaptureStdout();
  driver::run_job(driver::Program::loom3a,
                  {(dir / "shrink.job").string(), kSmallData, (dir / "t.txt").string(),
                   (dir / "p.txt").string()},
                  record);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(record.complete);
  ASSERT_EQ(record.analyses.size(), 3u);
  const std::vector<std::string> lines = test::read_lines(dir / "t.txt");

  // Analysis 1: shrunk, fitted, polished, positive definite at the end.
  const auto shrunk = std::ranges::find_if(lines, [](const std::string& l) {
    return l.starts_with(" START NOT POSITIVE DEFINITE IN ");
  });
  ASSERT_NE(shrunk, lines.end());
  EXPECT_TRUE(shrunk->ends_with(" FAMILIES: ITERATED CORRELATIONS MULTIPLIED BY 0.8**4"))
      << *shrunk;
  ASSERT_TRUE(record.analyses[0].fit);
  EXPECT_TRUE(record.analyses[0].fit->polish.on);
  EXPECT_EQ(record.analyses[0].fit->non_positive_definite, 0);

  // Analysis 2: nothing iterated can help.
  EXPECT_FALSE(record.analyses[1].fit);
  EXPECT_EQ(record.analyses[1].not_fitted, "no positive-definite start");
  EXPECT_NE(console.find(": ANALYSIS 2 NOT FITTED: NO START AT WHICH EVERY FAMILY'S COVARIANCE "
                         "MATRIX IS POSITIVE DEFINITE\n"),
            std::string::npos)
      << console;
  const auto why = std::ranges::find(
      lines, " THE FIXED PARAMETERS ALLOW NO POSITIVE DEFINITE START -- ANALYSIS NOT FITTED");
  ASSERT_NE(why, lines.end());
  EXPECT_TRUE((why - 1)->ends_with(" FAMILIES, ALSO WITH THE ITERATED CORRELATIONS AT 0:"));
  EXPECT_EQ(count_starting(
                lines, " =========================================================== FINAL OUTPUT"),
            2u);

  // Analysis 3 (the start analysis 2 left) as the seed fits it: no shrink,
  // no polish, the eigenvalue fallback's warning in the report.
  ASSERT_TRUE(record.analyses[2].fit);
  EXPECT_FALSE(record.analyses[2].fit->polish.on);
  EXPECT_GT(record.analyses[2].fit->non_positive_definite, 0);
  EXPECT_EQ(count_starting(lines, " START NOT POSITIVE DEFINITE IN "), 2u);
  EXPECT_EQ(count_starting(lines, " POLISHED: -2 LN L FELL BY "), 1u);
}

// The report line counts the families not positive definite; only a start
// whose matrices are all positive definite, some nearly singular, counts
// those.
TEST(StartShrink, TheLineSaysWhetherTheStartWasNotPositiveDefiniteOrNearlySingular) {
  EXPECT_EQ(shrink_report({StartShrink::shrunk, 2, 3, 5}, 3),
            std::vector<std::string>{
                " START NOT POSITIVE DEFINITE IN 3 FAMILIES: ITERATED CORRELATIONS MULTIPLIED BY "
                "0.8**2"});
  EXPECT_EQ(shrink_report({StartShrink::shrunk, 1, 0, 5}, 4),
            std::vector<std::string>{
                " START NEARLY SINGULAR IN 5 FAMILIES: ITERATED PATH COEFFICIENTS MULTIPLIED BY "
                "0.8**1"});
  EXPECT_EQ(shrink_report({StartShrink::impossible, 61, 0, 2}, 3).front(),
            " START NEARLY SINGULAR IN 2 FAMILIES, ALSO WITH THE ITERATED CORRELATIONS AT 0:");
  EXPECT_TRUE(shrink_report({StartShrink::not_needed, 0, 0, 0}, 3).empty());
}

}  // namespace
}  // namespace loomkin::fit
