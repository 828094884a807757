/*
 * Runs the card readers of models 3A and 3B over job files and checks the status they return, the
 * terse report they print, and the indicators, options and starting values they leave behind.
 * read_section carries the two tests of a whole section: it skips the sections before it, calls
 * the reader until the status is no longer ready, copies the results of each call and moves the
 * estimated values as a fit would. XALL lasts from one analysis to the next, so a job is started
 * before its first read.
 */
#include "input/model_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "driver/job_files.h"
#include "input/analysis_terse.h"
#include "input/parameter_tables.h"
#include "loomkin/input.h"

namespace loomkin::input {
namespace {

constexpr AnalysisUnits kUnits{test::kJobUnit, test::kTerseUnit};
const std::string kData = LOOMKIN_TEST_DATA "/cards/";

// Default estimates as the family summary would give them.
std::array<double, kModel3aParameters> pdef_3a() {
  // Left unset here because the three loops between them write elements 1 to 30. Parameter 6 gets
  // 60.25, parameter 12 gets 9 and parameter 30 gets 0.18.
  std::array<double, kModel3aParameters> pdef;
  for (int i = 1; i <= 6; ++i) pdef[i - 1] = 10.0 * i + 0.25;    // means
  for (int i = 7; i <= 12; ++i) pdef[i - 1] = 1.5 * (i - 6);     // variances
  for (int i = 13; i <= 30; ++i) pdef[i - 1] = 0.01 * (i - 12);  // correlations
  return pdef;
}

std::array<double, kModel3bParameters> pdef_3b() {
  std::array<double, kModel3bParameters> pdef;
  // Must come before the loops, which overwrite parameters 15 to 26 of the copied values: 15
  // becomes 10.25, 20 becomes 60.25 and 26 becomes 9.
  std::ranges::copy(model3b_parameters().initial, pdef.begin());
  for (int i = 15; i <= 20; ++i) pdef[i - 1] = 10.0 * (i - 14) + 0.25;
  for (int i = 21; i <= 26; ++i) pdef[i - 1] = 1.5 * (i - 20);
  return pdef;
}

std::vector<std::string> golden(const std::string& name) {
  auto lines = test::read_lines(kData + name);
  for (auto& line : lines) line = test::trimmed(line);
  return lines;
}

// The fit of an analysis, as far as the next analysis sees it: new values
// in XALL.
void pretend_fit(std::span<double> xall, std::span<const std::int32_t> itp) {
  for (std::size_t i = 0; i < xall.size(); ++i) {
    // Fixed (0) and equated (negative) parameters keep their old value, so after this an equated
    // one differs from the parameter it follows.
    if (itp[i] == 1) xall[i] += 0.125;
  }
}

struct SectionRun {
  test::TerseReport report;
  // Starts as ready, so a run that breaks off before the reader returns cannot pass for a section
  // read to its end.
  ModelInputStatus last = ModelInputStatus::ready;
  std::vector<std::vector<std::int32_t>> indicators;
  std::vector<AnalysisOptions> settings;
};

// Reads every analysis of the fixture's section that follows `sections`
// others, keeping each one's indicators and options and pretending to fit it.
SectionRun read_section(decltype(&input3a) model_input,
                        int sections,
                        const AnalysisVectors& vectors) {
  SectionRun run;
  // One object serves every call, so a value left by one analysis would show in the settings of
  // the next.
  AnalysisOptions options{};
  run.report = test::run_on_cards(test::read_file(kData + "several_analyses.job"), [&] {
    driver::advfil(test::kJobUnit, sections);
    while ((run.last = model_input(kUnits, vectors, options)) == ModelInputStatus::ready) {
      // The reader writes the next analysis into the same ITP, so the indicators are copied out
      // before the loop calls it again.
      run.indicators.emplace_back(vectors.itp.begin(), vectors.itp.end());
      run.settings.push_back(options);
      pretend_fit(vectors.xall, vectors.itp);
    }
  });
  return run;
}

TEST(Input3a, PrintsEachAnalysisOfTheSection) {
  const auto pdef = pdef_3a();
  // Another test writes 99 into the vector behind model3a_xall(); starting the job puts the
  // load-time values back before the first read.
  start_model3a_job();
  std::array<std::int32_t, kModel3aParameters> itp;
  const SectionRun run =
      read_section(&input3a, 1, {model3a_parameters().names, pdef, model3a_xall(), itp});
  ASSERT_FALSE(run.report.stopped) << run.report.stop_reason;
  EXPECT_EQ(run.last, ModelInputStatus::no_more_analyses);
  EXPECT_EQ(run.report.lines, golden("several_analyses_3a.terse"));

  ASSERT_EQ(run.indicators.size(), 3u);
  // ALL: VPC, VIC and the correlations, R34 = R12 and R23 = R14.
  std::vector<std::int32_t> all(kModel3aParameters, 0);
  for (int i = 11; i <= 30; ++i) all[i - 1] = 1;
  // Parameter 22 (R34) follows parameter 13 (R12): the indicator is the negated number of the
  // parameter followed, counted from 1, while the array index counts from 0.
  all[21] = -13;
  all[17] = -15;
  EXPECT_EQ(run.indicators[1], all);
  all[0] = 1;     // UPF
  all[28] = -28;  // R66 = R55
  EXPECT_EQ(run.indicators[2], all);
  // Options start from the defaults in every analysis.
  const auto& settings = run.settings;
  EXPECT_DOUBLE_EQ(settings[0].tol, 0.001);
  EXPECT_DOUBLE_EQ(settings[0].h, kDefaultInterval);
  EXPECT_DOUBLE_EQ(settings[1].tol, kDefaultInterval);
  EXPECT_DOUBLE_EQ(settings[1].trupb, 0.2);
  EXPECT_EQ(settings[1].iverb, 2);
  // Analysis 2 ended with IVERB 2 and a bound of 0.2; neither may reach analysis 3.
  EXPECT_EQ(settings[2].iverb, 0);
  EXPECT_EQ(settings[2].ivar, 0);
  EXPECT_DOUBLE_EQ(settings[2].h, kDefaultInterval);
  EXPECT_DOUBLE_EQ(settings[2].trupb, kDefaultTruncationBound);
  for (const AnalysisOptions& o : settings) {
    EXPECT_EQ(o.inlc, 0);
    EXPECT_EQ(o.ihess, 0);
    EXPECT_EQ(o.ihx, 0);
    EXPECT_EQ(o.iqob, 0);
  }
}

TEST(Input3b, PrintsEachAnalysisInThreeBlocksUntilTheFileEnds) {
  const auto pdef = pdef_3b();
  std::array<double, kModel3bParameters> xall;
  start_model3b_job(pdef, xall);
  std::array<std::int32_t, kModel3bParameters> itp;
  const SectionRun run = read_section(&input3b, 2, {model3b_parameters().names, pdef, xall, itp});
  ASSERT_FALSE(run.report.stopped) << run.report.stop_reason;
  EXPECT_EQ(run.last, ModelInputStatus::no_more_analyses);
  EXPECT_EQ(run.report.lines, golden("several_analyses_3b.terse"));
  ASSERT_EQ(run.settings.size(), 2u);
  EXPECT_EQ(run.settings[0].inlc, 0);
  EXPECT_EQ(run.settings[1].inlc, 1);  // model 3B's default
}

TEST(Input3b, EndsTheAnalysesAtAnItCardNamingAll) {
  const auto pdef = pdef_3b();
  std::array<double, kModel3bParameters> xall;
  std::array<std::int32_t, kModel3bParameters> itp;
  AnalysisOptions options{};
  const AnalysisVectors vectors{model3b_parameters().names, pdef, xall, itp};
  ModelInputStatus status = ModelInputStatus::ready;
  // H is a parameter name here, since it stands in the first list. The reader is called once and
  // reports ALL through its status, so the second card is not echoed.
  const auto report = test::run_on_cards("IT (H, ALL)\nIT (H)\n",
                                         [&] { status = input3b(kUnits, vectors, options); });
  EXPECT_EQ(status, ModelInputStatus::all_not_defined);
  EXPECT_EQ(
      report.lines,
      (std::vector<std::string>{
          "<PAGE>", " IT (H, ALL)",
          R"~( ERROR: "ALL" IS NOT DEFINED FOR LOOM-3B -- THIS AND THE FOLLOWING ANALYSES ARE NOT FITTED)~"}));
}

TEST(ModelInput, EachJobStartsFromTheLoadTimeVectorOrTheDefaults) {
  const std::span<double> xall = model3a_xall();
  xall[0] = 99;
  start_model3a_job();
  EXPECT_TRUE(std::ranges::equal(xall, model3a_parameters().initial));

  const auto pdef = pdef_3b();
  std::array<double, kModel3bParameters> xall_3b;
  xall_3b.fill(-7);
  start_model3b_job(pdef, xall_3b);
  EXPECT_EQ(xall_3b, pdef);
}

TEST(ModelInput, ExportedRoutinesTakeTheirArgumentsOneByOne) {
  std::string pnames;
  // The names run together without separators, so each must keep its padding to the full width.
  for (std::string_view name : model3a_parameters().names) pnames += name;
  const auto pdef = pdef_3a();
  std::array<double, kModel3aParameters> xall = pdef;
  std::array<std::int32_t, kModel3aParameters> itp;
  // The 5 here and the 9s below match no expected result, so an output that the routine fails to
  // write is caught.
  itp.fill(5);
  std::int32_t nall = kModel3aParameters, ujob = test::kJobUnit, uterse = test::kTerseUnit;
  double h = 0, tol = 0, trupb = 0;
  std::int32_t inlc = 9, ivar = 9, ihess = 9, ihx = 9, iqob = 9, iverb = 9, ierr = 9;
  const auto report = test::run_on_cards("IT (R12=R13)(IVERB=3)\n", [&] {
    input3a_(&nall, pnames.data(), pdef.data(), xall.data(), itp.data(), &ujob, &uterse, &h, &tol,
             &trupb, &inlc, &ivar, &ihess, &ihx, &iqob, &iverb, &ierr);
  });
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(h, kDefaultInterval);
  EXPECT_EQ(tol, kDefaultInterval);
  EXPECT_EQ(trupb, kDefaultTruncationBound);
  EXPECT_EQ((std::array{inlc, ivar, ihess, ihx, iqob, iverb}), (std::array{0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(itp[12], 1);
  EXPECT_EQ(itp[13], -13);
  EXPECT_EQ(std::count(itp.begin(), itp.end(), 0), kModel3aParameters - 2);
  EXPECT_EQ(report.lines.back(), "    EST   =R12");

  // wrinit_ reaches the parameter an equated one follows, wherever it is.
  std::int32_t first = 14, last = 14;
  const auto block = test::run_on_cards("", [&] {
    // The order is h, trupb, tol, whereas input3a_ takes h, tol, trupb. All three are pointers to
    // double, so the compiler would not notice a swap.
    wrinit_(&uterse, &h, &trupb, &tol, pnames.data(), xall.data(), itp.data(), &first, &last);
  });
  // R13 began at 0.02, but the equality gave it the 0.01 of R12. R12 is parameter 13, outside the
  // printed range of 14 to 14, and its name is still found.
  EXPECT_EQ(block.lines, (std::vector<std::string>{"", "     R13", "   0.010", "   =R12"}));
}

TEST(Wrinit, RefusesARangeOfMoreThan18) {
  const auto pdef = pdef_3a();
  std::array<std::int32_t, kModel3aParameters> itp{};
  // In turn: 19 parameters, an end before its start, a start below 1, and 12 parameters that run
  // past number 30.
  for (auto [first, last] : {std::pair{1, 19}, {5, 4}, {0, 3}, {20, 31}}) {
    const auto report = test::run_on_cards("", [&] {
      wrinit(test::kTerseUnit, kDefaultOptions3a, model3a_parameters().names, pdef, itp, first,
             last);
    });
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.stop_reason, "WRINIT: INVALID RANGE");
    EXPECT_TRUE(report.lines.empty());
  }
}

}  // namespace
}  // namespace loomkin::input
