/*
 * Runs pooljs on small tables of correlations and compares the two text files it writes with lines
 * composed here, column by column. The input travels through the shared estimates table rather
 * than through arguments, and pooljs puts the pooled groups back into that same table, so each run
 * has to set the count and the rows afresh. Expected figures come from weighting Fisher z values
 * by sample size, with chi-squares taken on both the r and the z scale. The last test checks that
 * clashing units and unusable tables are refused with host::Stop.
 */
#include "pooling/heterogeneity_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "pooling/estimates_table.h"
#include "support/test_support.h"

namespace loomkin::pooling {
namespace {

// The three numbered units have to differ from one another, since pooljs stops when two of them
// coincide.
constexpr HeterogeneityUnits kUnits{kNoUnit, 41, 42, 43};

// One estimate: the correlation r from a sample of size n. Rows with group 0 or below are left out
// of the reports, and of a group's speff values the first is the one kept.
struct Row {
  int group;
  double r, n, speff;
};

struct Reports {
  std::vector<std::string> report, pooled;
};

// Fills the table with `rows`, runs pooljs with `descriptions` as the
// descriptions file and returns both reports.
Reports run_pooljs(const std::vector<Row>& rows, const std::string& descriptions) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "desc.txt", descriptions);
  // t is a local object, yet what is assigned through it reaches pooljs, which receives only the
  // units: its members refer to the shared table.
  EstimatesTable t = estimates_table();
  t.count = static_cast<int>(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    t.group[k] = rows[k].group;
    t.r[k] = rows[k].r;
    t.n[k] = rows[k].n;
    t.speff[k] = rows[k].speff;
  }
  io::open(kUnits.report, (dir / "report.txt").string(), io::OpenStatus::unknown);
  io::open(kUnits.descriptions, (dir / "desc.txt").string(), io::OpenStatus::old_file);
  io::open(kUnits.pooled, (dir / "pooled.txt").string(), io::OpenStatus::unknown);
  pooljs(kUnits);
  io::close(kUnits.report);
  io::close(kUnits.descriptions);
  return {test::read_lines(dir / "report.txt"), test::read_lines(dir / "pooled.txt")};
}

// The text may have at most 45 characters; beyond that the unsigned subtraction wraps round to a
// huge count of blanks.
std::string padded(const std::string& text) { return text + std::string(45 - text.size(), ' '); }

// A group line built from the printed figures.
std::string group_line(int group, const std::string& description, const char* figures) {
  // Five digits, a blank and the terminating null take seven of the eight bytes. With the 45
  // description columns and four blanks, the figures begin at column 55, counted from 0.
  char head[8];
  std::snprintf(head, sizeof head, "%5d ", group);
  return head + padded(description) + "    " + figures;
}

// The descriptions file opens with three lines that are not descriptions; the numbered entries
// follow them.
const std::string kHeadings = "line one\nline two\nline three\n";

// For 0.5 and 0.3 with n 100 each, the z values 0.5493 and 0.3095 average to 0.4294, and tanh of
// that is 0.4048. The z chi-square is 200 * 0.1199² = 2.875.
TEST(Pooljs, WorkedExampleGivesThePooledCorrelationAndChiSquares) {
  Reports two =
      run_pooljs({{1, 0.5, 100, 0.25}, {1, 0.3, 100, 0}}, kHeadings + "   1     SIBLINGS\n");
  ASSERT_EQ(two.report.size(), 12u);
  EXPECT_EQ(two.report[6],
            group_line(1, "SIBLINGS", "    0.4048  200.00     2.868     2.875        1"));
  EXPECT_EQ(two.report[9],
            " TOTAL HETEROGENEITY:" + std::string(52, ' ') + "     2.868     2.875        1");

  // The third estimate joins the pooled pair: (200 * 0.4294 + 50 * 0.2027) / 250 = 0.3841, which
  // is r 0.3662. Its share of the z chi-square, about 2.056, is added to the 2.875 of the first
  // pair.
  Reports three = run_pooljs({{1, 0.5, 100, 0.25}, {1, 0.3, 100, 0}, {1, 0.2, 50, 0}},
                             kHeadings + "   1     SIBLINGS\n");
  EXPECT_EQ(three.report[6],
            group_line(1, "SIBLINGS", "    0.3662  250.00     5.108     4.930        2"));
  EXPECT_EQ(three.pooled[2], "    1 " + padded("SIBLINGS") + "    0.3662  250.00  0.25");
}

TEST(Pooljs, ReportAndPooledFileLayout) {
  // A single estimate forms no pair, so r and n pass through unchanged and both chi-squares and
  // the degrees of freedom are 0.
  Reports out = run_pooljs({{4, 0.1, 10, 1}}, kHeadings);
  std::string rule = " " + std::string(102, '*');
  std::vector<std::string> report = {
      std::string(27, ' ') + "* * * HETEROGENEITY CHI-2 AMONG MULTIPLE ESTIMATES * * *",
      "",
      rule,
      std::string(75, ' ') + "HETEROGENEITY CHI-2",
      "  EQ. DESCRIPTION" + std::string(44, ' ') + "R       N      USING R   USING Z      D.F.",
      rule,
      group_line(4, "<NO DESCRIPTION>", "    0.1000   10.00     0.000     0.000        0"),
      rule,
      "",
      " TOTAL HETEROGENEITY:" + std::string(52, ' ') + "     0.000     0.000        0",
      "",
      rule,
  };
  EXPECT_EQ(out.report, report);
  std::vector<std::string> pooled = {
      "  EQ. DESCRIPTION" + std::string(40, ' ') + "R       N    SP. EFF.",
      rule,
      "    4 " + padded("<NO DESCRIPTION>") + "    0.1000   10.00  1.00",
  };
  EXPECT_EQ(out.pooled, pooled);
}

TEST(Pooljs, GroupsAreReportedAtTheirFirstEstimateAndTheTableKeepsOnePerGroup) {
  Reports out = run_pooljs(
      {{2, 0.5, 100, 7},
       {0, 0.9, 5, 0},
       {3, 0.1, 20, 8},
       {2, 0.3, 100, 9},
       {-1, 0.2, 5, 0},
       {2, 0.2, 50, 0}},
      kHeadings + "   3     FIRST FOR THREE\n   2     SPOUSES\n" + "   3     LAST FOR THREE\n");
  ASSERT_EQ(out.report.size(), 13u);
  EXPECT_EQ(out.report[6],
            group_line(2, "SPOUSES", "    0.3662  250.00     5.108     4.930        2"));
  // Group 3 has two entries in the descriptions file, and the later one wins. The entries need not
  // be in group order.
  EXPECT_EQ(out.report[7],
            group_line(3, "LAST FOR THREE", "    0.1000   20.00     0.000     0.000        0"));
  EXPECT_EQ(out.report[10],
            " TOTAL HETEROGENEITY:" + std::string(52, ' ') + "     5.108     4.930        2");
  // After the run the table holds one row per group, in order of first appearance, with the pooled
  // r and n.
  EstimatesTable t = estimates_table();
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(t.group[0], 2);
  EXPECT_NEAR(t.r[0], 0.36624, 1e-5);
  EXPECT_EQ(t.n[0], 250.0);
  EXPECT_EQ(t.speff[0], 7.0);
  EXPECT_EQ(t.group[1], 3);
  EXPECT_EQ(t.speff[1], 8.0);
  EXPECT_EQ(t.description_of(1), padded("LAST FOR THREE"));
}

TEST(Pooljs, PairOffTheZScaleIsLeftOutAndCounted) {
  Reports out = run_pooljs(
      {{1, 1.0, 100, 0}, {1, 0.3, 100, 0}, {1, 0.2, 50, 0}, {2, 0.5, 10, 0}, {2, 0.4, 10, 0}},
      kHeadings);
  // 1.0 and 0.3 pool to r 0 (r-scale 100 + 9); 0 with n 200 and 0.2 with n 50
  // are on the z scale again.
  double z = 50 * std::atanh(0.2) / 250, r = std::tanh(z);
  // The first pair adds its full 109 because a pooled r of 0 makes the divisor (1 - r²)² equal to
  // 1. The z chi-square below has no such term, as atanh(1) is infinite.
  double r_chi2 = 109 + (200 * r * r + 50 * (0.2 - r) * (0.2 - r)) / std::pow(1 - r * r, 2);
  double z_chi2 = 200 * z * z + 50 * std::pow(std::atanh(0.2) - z, 2);
  char figures[80];
  std::snprintf(figures, sizeof figures,
                "%10.4f  250.00%10.3f%10.3f        2  Z USES  1 OF  2 PAIRS", r, r_chi2, z_chi2);
  std::string line = group_line(1, "<NO DESCRIPTION>", figures);
  EXPECT_EQ(out.report[6], line);
  EXPECT_NE(out.report[7].find("        1"), std::string::npos);
  // The one pair of group 2 is usable on the z scale, so its line carries no note; the total
  // counts 2 usable pairs of 3.
  EXPECT_EQ(out.report[7].find("Z USES"), std::string::npos);
  EXPECT_NE(out.report[10].find("        3  Z USES   2 OF   3 PAIRS"), std::string::npos);
  for (const auto& line : out.report) {
    EXPECT_EQ(line.find("NaN"), std::string::npos) << line;
    EXPECT_EQ(line.find("Inf"), std::string::npos) << line;
    EXPECT_EQ(line.find("**"), line.find("***")) << line;  // no overflowed field
  }
}

// Two million pairs and chi-squares in the millions do not fit the F edits
// of their fields: they are written in another form of the same width,
// which reads back as the number.
TEST(Pooljs, FiguresTooWideForTheirFieldsKeepTheirColumns) {
  Reports out = run_pooljs({{1, 0.9, 1e6, 0}, {1, -0.9, 1e6, 0}}, kHeadings);
  const std::string& group = out.report[6];
  const std::string& total = out.report[9];
  ASSERT_EQ(group.size(), 102u) << group;
  EXPECT_EQ(group.find('*'), std::string::npos) << group;
  EXPECT_EQ(group.substr(65, 8), " 2.0E+06");
  // The columns follow from the widths: N occupies 65 to 72, the two chi-squares ten columns each
  // from 73 and 83.
  const double r_chi2 = std::stod(group.substr(73, 10)), z_chi2 = std::stod(group.substr(83, 10));
  const double z = std::atanh(0.9);
  EXPECT_NEAR(z_chi2, 2e6 * z * z, 1.0);  // each estimate's z² weighted by its n
  EXPECT_GT(r_chi2, 1e6);
  EXPECT_EQ(total.size(), group.size());
  EXPECT_EQ(total.substr(73), group.substr(73));
  // The pooled file lacks the four blanks after the description, so N starts at 61 instead of 65.
  EXPECT_EQ(out.pooled[2].substr(61, 8), " 2.0E+06");
}

TEST(Pooljs, RefusesSharedUnitsAndUnusableTables) {
  EXPECT_THROW(pooljs({kNoUnit, 41, 41, 43}), host::Stop);
  EXPECT_THROW(pooljs({kNoUnit, 41, 42, 42}), host::Stop);
  EXPECT_THROW(pooljs({kNoUnit, 41, 42, 41}), host::Stop);
  EstimatesTable t = estimates_table();
  t.count = 61;
  EXPECT_THROW(pooljs(kUnits), host::Stop);
  // Back to a single row that is ordinary except for its infinite n, so the count no longer plays
  // a part.
  t.count = 1;
  t.group[0] = 1;
  t.r[0] = 0.5;
  t.speff[0] = 0;
  t.n[0] = INFINITY;
  EXPECT_THROW(pooljs(kUnits), host::Stop);
}

}  // namespace
}  // namespace loomkin::pooling
