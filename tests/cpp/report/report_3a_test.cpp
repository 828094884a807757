// output3a on hand-made fit results: every line of the opening, the summary
// and the parameter table, and the goodness-of-fit table of the closing
// evaluation, against lines written out here.
#include "report/report_3a.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/analysis_terse.h"
#include "input/family_assembly.h"
#include "input/family_store.h"
#include "input/parameter_tables.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "models/matrix_view.h"
#include "optim/termination.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin::report {
namespace {

using namespace loomkin::models;

// The terse unit takes the report under test and the prolix unit the goodness-of-fit table. Both
// are reopened during some tests, so the numbers are shared by SetUp, read_reports and TearDown.
constexpr int kTerseUnit = 34;
constexpr int kProlixUnit = 35;
constexpr std::size_t kN = 30;

// Right-justifies x in w columns with d decimals, like a Fortran F field: fixed(351.5625, 20, 1)
// gives 15 blanks and 351.6. The result is cut at 63 characters, far above the widths used here.
std::string fixed(double x, int w, int d) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", w, d, x);
  return text;
}

// Parameter positions, 0-based.
enum : std::size_t {
  // Means stand at 0 to 5, variances at 6 to 11 and correlations from 12 on. The codes in itp
  // count from 1, so a tie to position p is written as -(p + 1).
  kUpf = 0,
  kUif = 1,
  kUpm = 2,
  kVpf = 6,
  kVif = 7,
  kR12 = 12,
  kR13 = 13,
  kR14 = 14,
  kR34 = 21
};

// A fit of UPF, VPF and R12; UIF and R13 reached a bound, VIF follows VPF
// and R34 follows R12; the rest was fixed.
struct HandMadeFit {
  // ess starts at -1, so a zero found there after a report shows that output3a wrote it. cov is a
  // full 30 by 30 array, although a fit fills just the leading block of its iterated parameters.
  std::vector<double> xall = std::vector<double>(kN, 0.1), se = std::vector<double>(kN),
                      u = std::vector<double>(kN), ess = std::vector<double>(kN, -1.0),
                      cov = std::vector<double>(kN * kN), cc = std::vector<double>(1);
  // In itp, 1 marks an iterated parameter, 0 one that is not iterated, and -k one held equal to
  // parameter k counted from 1. itpsav holds the same codes as they stood before the fit.
  std::vector<std::int32_t> itp = std::vector<std::int32_t>(kN),
                            itpsav = std::vector<std::int32_t>(kN);
  fit::ModelFitResult result;
  // With 1 the covariance matrix is reported. The values 0 and -1 stand for the cases without one,
  // which have a test of their own.
  std::int32_t ivar = 1;

  HandMadeFit() {
    for (std::size_t i = 6; i < 12; ++i) xall[i] = 4.0;
    xall[kUpf] = 10.0;
    xall[kUif] = -999.9997;
    xall[kUpm] = 9.5;
    xall[kR12] = xall[kR34] = 0.5;
    xall[kR13] = 0.9997;
    xall[kR14] = -0.25;
    itp[kUpf] = itp[kVpf] = itp[kR12] = 1;
    // -7 ties VIF to VPF (position 6), and -13 below ties R34 to R12 (position 12). The tied
    // values must agree in xall as well, hence 4.0 for both variances and 0.5 for both
    // correlations.
    itp[kVif] = -7;
    itp[kR34] = -13;
    itpsav = itp;
    // A parameter counts as at a bound when itpsav is 1 and itp is 0. R14 is 0 in both and is
    // therefore reported as fixed, so the copy has to come before these two flags are set.
    itpsav[kUif] = itpsav[kR13] = 1;
    // COV of UPF, VPF, R12 (column-major, leading dimension 30).
    const double c[3][3] = {{0.04, 0.01, -0.002}, {0.01, 0.25, 0.003}, {-0.002, 0.003, 0.0016}};
    // The block is packed by iterated parameter, not by position in xall: VPF is row 1 here,
    // though it is parameter 6. For example, the UPF-VPF covariance 0.01 lands in cov[30]. The
    // standard errors below are the square roots of the diagonal, such as 0.2 from 0.04.
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t i = 0; i < 3; ++i) cov[j * kN + i] = c[i][j];
    se[kUpf] = 0.2;
    se[kVpf] = 0.5;
    se[kR12] = 0.04;
    u[kUpf] = 0.00123;
    u[kVpf] = -0.5;
    u[kR12] = 0.25;
    // The summary prints twice this value as -2 LN L, 24.69135600, and prints ptg without its
    // sign, as 0.0000015000. Changing either number means changing kClosing too.
    result.fx = 12.345678;
    result.ptg = -1.5e-6;
    result.fc = 0.0;
    result.nk = 1;
    result.nit = 12;
    result.nfe = 345;
    result.idg = 4;
    result.message = optim::termination_message(4);
  }
  // The initializers follow the member order of FittedAnalysis; 30 is the leading dimension of
  // cov. Keep the HandMadeFit alive, and its vectors at their size, while the returned view is in
  // use.
  FittedAnalysis view() {
    return {input::model3a_parameters().names, xall, itp, itpsav, se, u, cov, 30, ivar, cc};
  }
};

// Drives output3a through two files and through state that outlives a test: the page header, the
// family area, gof_ and posdef_. SetUp opens the units and stores the data, a test sets
// posdef_.count and calls output3a, and read_reports closes the units and loads the lines. A test
// that needs a second report calls SetUp again first, because the units are closed by then.
class Report3a : public ::testing::Test {
 protected:
  void SetUp() override {
    io::header("LOOM-3A", "VERSION 2/89");
    dir = test::scratch_dir();
    io::open(kTerseUnit, (dir / "t.txt").string(), io::OpenStatus::unknown);
    io::open(kProlixUnit, (dir / "p.txt").string(), io::OpenStatus::unknown);
    // Two fathers with a phenotype only: at UPF = 10, VPF = 4 their
    // chi-squares are (11 - 10)^2 / 4 and (8 - 10)^2 / 4.
    {
      const input::FamilyAreaWriter area;
      area.family_count() = 2;
      area.values()[0] = 11.0f;
      area.values()[1] = 8.0f;
      // Counts are laid out six to a family, and the values follow one another without gaps. With
      // a count of 1 for the first variable and 0 for the others, values()[0] belongs to family 1
      // and values()[1] to family 2.
      for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 6; ++v) area.counts()[6 * f + v] = v == 0 ? 1 : 0;
    }
    // The goodness-of-fit switch starts off and its unit is the prolix file. output3a has to turn
    // it on for the closing evaluation and off again afterwards.
    gof_ = {0, kProlixUnit};
  }
  void TearDown() override {
    // read_reports normally has closed the units already; they are still connected when a test
    // stops before reaching it. Resetting the family count keeps these two families from leaking
    // into later tests.
    for (int unit : {kTerseUnit, kProlixUnit})
      if (io::inquire(unit).connected) io::close(unit);
    input::FamilyAreaWriter().family_count() = 0;
  }
  void report(HandMadeFit& fit) {
    output3a(kTerseUnit, fit.view(), fit.result, fit.ess);
    read_reports();
  }
  void read_reports() {
    // Closing comes before reading so that the files hold everything written. After this call
    // nothing more can go to either unit until SetUp opens them again.
    io::close(kTerseUnit);
    io::close(kProlixUnit);
    terse = test::report_lines(dir / "t.txt");
    prolix = test::report_lines(dir / "p.txt");
    // The CPU time is the only line that changes from run to run.
    terse = test::mask_run_stamps(std::move(terse));
  }
  std::filesystem::path dir;
  std::vector<std::string> terse, prolix;
};

// The opening of HandMadeFit with three non-positive-definite families.
const std::vector<std::string> kOpening{
    "",
    "  ** WARNING:     3 SIGMA-MATRICES WERE NOT POSITIVE-DEFINITE IN THE LAST FUNCTION "
    "EVALUATION **",
    "",
    " FACTORIZATION OF B-MATRIX HAS SUCCEEDED",
    "",
    " COVARIANCE MATRIX",
    "       UPF    VPF    R12",
    " UPF  0.040",
    " VPF  0.010  0.250",
    " R12 -0.002  0.003  0.002"};

// Follows the opening in each expected report. Element 10 is the UK-1U line and element 11 the
// blank after it, so the tests insert verdict lines at begin() + 11; adding or removing a line
// above that point shifts those insertions.
const std::vector<std::string> kClosing{
    "",
    "",
    " OPTIMIZATION TOOK: CPU MIN. CPU TIME",
    "",
    " ITERATIVE PROCESS TERMINATED BECAUSE: (IDG = 4)",
    "          *** SPECIFIED TOLERANCE ON NORMALIZED GRADIENT WAS MET ***",
    "<PAGE>",
    "",
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - -  SUMMARY OUTPUT  - - - - - - - - "
    "- - - - - - - - - - - - - - - - - - - -",
    "",
    " UK-1U =    0.0000015000    -2 LN L =    24.69135600        FC = 0.0        NK =  1    NIT = "
    " 12    NFE =  345",
    "",
    " " + std::string(101, ' ') + "EFFECTIVE",
    " PARAMETER           GROUP(S)             ESTIMATE             U-SCORE          STANDARD "
    "ERROR       SAMPLE SIZE",
    " " + std::string(111, '-')};

// The table of HandMadeFit; `ess` is R12's effective sample size.
std::vector<std::string> table(double ess) {
  // Means and variances get a row only when estimated or at a bound: UPM, fixed at 9.5, and VIF,
  // tied to VPF, do not appear. Correlations are listed whatever their state. R12 must stay at
  // index 3, since a test replaces rows[3].
  std::vector<std::string> rows{
      " UPF - MEAN              (PF )            10.00000             0.00123             0.20000",
      " UIF - MEAN              (IF )          -999.99970 (AT BOUND)",
      " VPF - VARIANCE          (PF )             4.00000            -0.50000             0.50000",
      " R12 - CORRELATION   (PF ,IF )             0.50000             0.25000             0.04000" +
          fixed(ess, 20, 1),
      " R13 - CORRELATION   (PF ,PM )             0.99970 (AT BOUND)",
      " R14 - CORRELATION   (PF ,IM )            -0.25000 (FIXED)"};
  const char* fixed_rest[] = {"R15 - CORRELATION   (PF ,PC )", "R16 - CORRELATION   (PF ,IC )",
                              "R23 - CORRELATION   (IF ,PM )", "R24 - CORRELATION   (IF ,IM )",
                              "R25 - CORRELATION   (IF ,PC )", "R26 - CORRELATION   (IF ,IC )"};
  for (const char* r : fixed_rest)
    rows.push_back(" " + std::string(r) + "             0.10000 (FIXED)");
  // The code -13 in itp becomes the name of the parameter it points to, and the value printed is
  // R34's own entry in xall.
  rows.push_back(" R34 - CORRELATION   (PM ,IM )             0.50000 (=R12)");
  const char* after[] = {"R35 - CORRELATION   (PM ,PC )", "R36 - CORRELATION   (PM ,IC )",
                         "R45 - CORRELATION   (IM ,PC )", "R46 - CORRELATION   (IM ,IC )",
                         "R56 - CORRELATION   (PC1,IC2)", "R55 - CORRELATION   (PC ,PC )",
                         "R66 - CORRELATION   (IC ,IC )", "R65 - CORRELATION   (PC1,IC1)"};
  for (const char* r : after) rows.push_back(" " + std::string(r) + "             0.10000 (FIXED)");
  rows.push_back(" " + std::string(111, '-'));
  return rows;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(Report3a, WritesTheOpeningSummaryAndTableOfAFit) {
  HandMadeFit fit;
  // Must be set before the report, since the warning in the opening takes its 3 from here. The
  // closing evaluation then resets it, which is checked below.
  posdef_.count = 3;
  report(fit);
  // (1 - 0.5^2)^2 / 0.0016
  EXPECT_EQ(terse, joined({kOpening, kClosing, table(351.5625)}));
  EXPECT_DOUBLE_EQ(fit.ess[kR12], 351.5625);
  // Computed for every estimated parameter, printed for correlations only.
  EXPECT_DOUBLE_EQ(fit.ess[kUpf], (1 - 100.0) * (1 - 100.0) / 0.04);
  // UIF at its bound and R14 fixed have no standard error to divide by. They get 0 in place of the
  // initial -1.
  EXPECT_EQ(fit.ess[kUif], 0.0);
  EXPECT_EQ(fit.ess[kR14], 0.0);

  // The closing evaluation at the estimates, with the switch on only then.
  const double expected_fx = 0.5 * (0.25 + std::log(4.0)) + 0.5 * (1.0 + std::log(4.0));
  // The half sums of chi-square and ln 4 over the two fathers give about 2.0113. The summary still
  // shows 12.345678 doubled, so it is printed before this evaluation overwrites fx.
  EXPECT_NEAR(fit.result.fx, expected_fx, 1e-12);
  EXPECT_EQ(posdef_.count, 0);
  EXPECT_EQ(gof_.on, 0);
  // Stops the test here if lines are absent, as the checks below index up to prolix[5].
  ASSERT_EQ(prolix.size(), 6u);
  EXPECT_EQ(prolix[0], "<PAGE>");
  EXPECT_EQ(prolix[1], " GOODNESS OF FIT CHI SQUARES");
  EXPECT_EQ(prolix[4], "                1             0.25 ( 1)             0.25");
  EXPECT_EQ(prolix[5], "                2             1.00 ( 1)             1.00");
}

TEST_F(Report3a, AFitThatHasNotConvergedIsFlaggedUnderItsSummary) {
  HandMadeFit fit;
  posdef_.count = 0;
  // A fresh verdict is neither converged nor positive definite, which is what brings out the first
  // warning and the Hessian line without setting either flag.
  fit::Verdict verdict;
  verdict.predicted_decrease = 12.3456;
  verdict.constraint_violation = 0.5;
  verdict.non_positive_definite = 2;
  verdict.unidentified = {kVpf};
  const std::vector<char> not_estimable = [] {
    std::vector<char> v(kN, 0);
    v[kR12] = 1;
    return v;
  }();
  FittedAnalysis view = fit.view();
  // The view keeps a pointer, so verdict has to outlive each output3a call made with this view.
  view.verdict = &verdict;
  view.not_estimable = not_estimable;
  output3a(kTerseUnit, view, fit.result, fit.ess);
  read_reports();
  std::vector<std::string> closing = kClosing;
  const std::vector<std::string> lines{
      " *** WARNING: THE FIT HAS NOT REACHED THE OPTIMUM (-2 LN L COULD FALL BY ABOUT 12.3) ***",
      " *** THE CONSTRAINTS ARE VIOLATED BY 0.5 ***",
      " *** THE HESSIAN IS NOT POSITIVE DEFINITE ON THE FREE DIRECTIONS ***",
      " ***     2 SIGMA-MATRICES ARE NOT POSITIVE-DEFINITE AT THE END POINT ***",
      " VPF IS NOT IDENTIFIED BY THESE DATA"};
  // Places the five lines directly below the UK-1U line, ahead of the blank that precedes the
  // table heading.
  closing.insert(closing.begin() + 11, lines.begin(), lines.end());
  // The 0.0 never reaches the comparison, because the R12 row is replaced next. NOT ESTIMABLE
  // takes the place of both the standard error and the effective sample size.
  std::vector<std::string> rows = table(0.0);
  rows[3] =
      " R12 - CORRELATION   (PF ,IF )             0.50000             0.25000       NOT ESTIMABLE";
  // Drops the leading blank and the sigma-matrix warning, neither of which is written when
  // posdef_.count is 0.
  const std::vector<std::string> opening(kOpening.begin() + 2, kOpening.end());
  EXPECT_EQ(terse, joined({opening, closing, rows}));

  // A converged fit names only what the data do not identify and the
  // bounds the data push against.
  SetUp();
  // Assigning to the same object is enough, because view.verdict still points to it. The
  // not_estimable flags also stay in force, so the R12 row is expected unchanged.
  verdict = fit::Verdict{};
  verdict.converged = true;
  verdict.positive_definite = true;
  verdict.unidentified = {kVpf};
  // Each entry holds a position, whether the bound is the upper one, and the bound itself: {kVpf,
  // true, 1000.0} becomes VPF (UPPER BOUND 1000).
  verdict.held_at_bound = {{kVpf, true, 1000.0}, {kR12, false, -1.0}};
  fit.result.fx = HandMadeFit().result.fx;  // the closing evaluation recomputed it
  output3a(kTerseUnit, view, fit.result, fit.ess);
  read_reports();
  closing = kClosing;
  closing.insert(closing.begin() + 11,
                 {" *** HELD AT A BOUND: VPF (UPPER BOUND 1000) -- -2 LN L FALLS BEYOND IT ***",
                  " *** HELD AT A BOUND: R12 (LOWER BOUND -1) -- -2 LN L FALLS BEYOND IT ***",
                  lines.back()});
  EXPECT_EQ(terse, joined({opening, closing, rows}));
}

// A fit not converged for another reason than the decrease says no amount;
// at a saddle what is not identified is so at this point; a combination
// named with its parameters.
TEST_F(Report3a, TheVerdictLinesOfASaddleAndACombination) {
  HandMadeFit fit;
  posdef_.count = 0;
  fit::Verdict verdict;
  // A predicted decrease this small leaves the amount out of the warning, unlike 12.3456 in the
  // test above, which printed ABOUT 12.3.
  verdict.predicted_decrease = 1e-7;
  verdict.saddle = true;
  // R12 and R13 (position 13) are listed here and also in the combination. They are expected once,
  // in the joint line, while VPF keeps a line of its own.
  verdict.unidentified = {kVpf, kR12, 13};
  verdict.combinations = {{kR12, 13}};
  FittedAnalysis view = fit.view();
  view.verdict = &verdict;
  output3a(kTerseUnit, view, fit.result, fit.ess);
  read_reports();
  std::vector<std::string> closing = kClosing;
  closing.insert(closing.begin() + 11,
                 {" *** WARNING: THE FIT HAS NOT REACHED THE OPTIMUM ***",
                  " *** THE HESSIAN IS NOT POSITIVE DEFINITE ON THE FREE DIRECTIONS ***",
                  " VPF IS NOT IDENTIFIED BY THESE DATA AT THIS POINT",
                  " R12 AND R13 ARE NOT SEPARATELY IDENTIFIED AT THIS POINT: ONLY A COMBINATION IS"});
  const std::vector<std::string> opening(kOpening.begin() + 2, kOpening.end());
  const std::vector<std::string> expected = joined({opening, closing});
  // Only the part up to the table heading is compared, so the table rows play no role. The size
  // check keeps begin() + expected.size() within terse.
  ASSERT_GE(terse.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(terse.begin(), terse.begin() + expected.size()), expected);
}

TEST_F(Report3a, WithoutACovarianceMatrixOnlyTheFactorizationLineTellsWhy) {
  for (const std::int32_t ivar : {0, -1}) {
    SetUp();
    HandMadeFit fit;
    // At 0 the report starts directly with the closing, and at -1 a failed factorization is stated
    // first. In both cases the effective sample sizes are 0, although se still holds usable
    // values.
    fit.ivar = ivar;
    posdef_.count = 0;
    report(fit);
    const std::vector<std::string> opening =
        ivar == 0 ? std::vector<std::string>{}
                  : std::vector<std::string>{"", " FACTORIZATION OF B-MATRIX HAS FAILED"};
    EXPECT_EQ(terse, joined({opening, kClosing, table(0.0)})) << "IVAR " << ivar;
    for (double e : fit.ess) EXPECT_EQ(e, 0.0);
  }
}

TEST_F(Report3a, MoreThanEighteenIteratedParametersContinueTheirLines) {
  HandMadeFit fit;
  // With itp and itpsav both 1 throughout, nothing is fixed, tied or at a bound, and the
  // covariance matrix grows to the full 30 rows.
  std::fill(fit.itp.begin(), fit.itp.end(), 1);
  fit.itpsav = fit.itp;
  posdef_.count = 0;
  // A diagonal of 0.001 times the row number makes rows recognizable: row 18 must end in 0.018 and
  // row 19 in 0.019.
  for (std::size_t j = 0; j < kN; ++j)
    for (std::size_t i = 0; i < kN; ++i) fit.cov[j * kN + i] = i == j ? 0.001 * (i + 1) : 0.0;
  report(fit);
  const auto& names = input::model3a_parameters().names;
  std::string first = "   ", second;
  // Eighteen names fit on a line. The second line has no three-blank lead of its own, so it starts
  // with the four blanks before R24.
  for (std::size_t i = 0; i < kN; ++i) (i < 18 ? first : second) += "    " + std::string(names[i]);
  ASSERT_GE(terse.size(), 40u);
  EXPECT_EQ(terse[3], " COVARIANCE MATRIX");
  EXPECT_EQ(terse[4], first);
  EXPECT_EQ(terse[5], second);
  // Row 18 fills its line exactly, and the FORMAT's slash still ends a
  // record; row 19 continues after four columns.
  std::string row_18 = " R23";
  for (int k = 0; k < 17; ++k) row_18 += "  0.000";
  // Row n is at terse[5 + n] up to row 18. The empty record after that row moves row 19 to index
  // 25 and its continuation to 26.
  EXPECT_EQ(terse[5 + 18], row_18 + "  0.018");
  EXPECT_EQ(terse[5 + 19], "");
  EXPECT_TRUE(terse[5 + 20].starts_with(" R24  0.000"));
  EXPECT_EQ(terse[5 + 21], "      0.019");
}

TEST_F(Report3a, ExportedRoutineWritesTheSameReport) {
  HandMadeFit fit;
  posdef_.count = 3;
  report(fit);
  const std::vector<std::string> from_cpp = terse;

  // The first report closed both units, and its closing evaluation changed fx and posdef_.count.
  // The second run therefore needs reopened files, a fresh HandMadeFit and the count of 3 again.
  SetUp();
  HandMadeFit same;
  posdef_.count = 3;
  std::string pnames;
  // The exported routine takes the names as one run of characters without separators, so each name
  // must keep its fixed width.
  for (std::string_view name : input::model3a_parameters().names) pnames += name;
  const int32_t nall = 30, ldc = 30, nc = 1, iut = kTerseUnit;
  const std::string msg(optim::termination_message(4));
  output3a_(&nall, pnames.data(), same.xall.data(), same.itp.data(), same.se.data(), same.u.data(),
            same.ess.data(), same.cov.data(), &ldc, &nc, same.cc.data(), &same.ivar, &iut,
            &same.result.nit, &same.result.nfe, &same.result.ptg, &same.result.idg, &same.result.fx,
            &same.result.fc, &same.result.nk, msg.data(), same.itpsav.data());
  read_reports();
  EXPECT_EQ(terse, from_cpp);
  EXPECT_EQ(same.ess, fit.ess);
  EXPECT_EQ(same.result.fx, fit.result.fx);
}

}  // namespace
}  // namespace loomkin::report
