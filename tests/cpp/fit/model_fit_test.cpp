// almize: starting values brought inside their bounds, equalities, the
// settings handed to almini, U-scores, parameters fixed at a bound, and the
// exported routine on model 3A's likelihood against its closed-form optimum.
#include "fit/model_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "host/stop.h"
#include "input/family_store.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "loomkin/models.h"
#include "loomkin/optim.h"
#include "optim/termination.h"
#include "support/test_support.h"

namespace loomkin::fit {
namespace {

using namespace loomkin::optim;

constexpr int kTerseUnit = 32;
constexpr int kTraceUnit = 33;
// The interval H handed to almize. The bound tests count distances from a bound in multiples of
// it, so 3H is 0.0003.
constexpr double kH = 1e-4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// sum of (x_i - c_i)^2 with c = (2, 0, -3); the first point evaluated is kept.
const double kCentre[3] = {2.0, 0.0, -3.0};
// Shared between quadratic, which can only fill it as a global because the model is a plain
// function, and Fit::run, which empties it. Without the clearing, a second run would still show
// the first run's starting point.
std::vector<double> first_point;
// The constraint span is left unwritten. The loop indexes kCentre by position, so x may have at
// most three elements.
void quadratic(double& fx, std::span<const double> x, std::span<double>) {
  if (first_point.empty()) first_point.assign(x.begin(), x.end());
  fx = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) fx += (x[i] - kCentre[i]) * (x[i] - kCentre[i]);
}

// The arrays of one fit of three parameters A, B, C, each bounded by
// [-10, 10] unless set otherwise.
struct Fit {
  static constexpr std::size_t n = 3;
  // Names are padded to three characters, and the blanks appear in the messages the tests compare,
  // as in "PARAMETER C   SET TO A BOUND".
  std::vector<std::string_view> names{"A  ", "B  ", "C  "};
  std::vector<double> xall{0.5, 0.5, 0.5}, se = std::vector<double>(n), u = std::vector<double>(n);
  // All lower bounds come first, then all upper ones: parameter i has its limits at i and n + i,
  // which is how bound() writes them.
  std::vector<double> bnd{-10, -10, -10, 10, 10, 10};
  // In itp, 1 iterates a parameter, 0 holds it fixed and -k equates it to parameter k, counted
  // from 1. itpsav receives the codes as they stood before the fit, since almize may change itp.
  std::vector<std::int32_t> itp{1, 1, 1}, itpsav = std::vector<std::int32_t>(n);
  std::vector<double> cov = std::vector<double>(n * n), w = std::vector<double>(n * kWorkColumns);
  std::vector<double> cc = std::vector<double>(1), wc = std::vector<double>(4);
  std::vector<std::int32_t> ics = std::vector<std::int32_t>(1);
  ModelFitOptions o;
  ModelFitResult r;

  // Sets only what the tests share. A test adjusts o, itp or the arrays after construction and
  // before run().
  Fit() {
    o.h = kH;
    o.tol = 1e-8;
    o.trupb = 0.1;
    o.ivar = 1;
    o.iverb = 2;
    o.terse_unit = kTerseUnit;
    o.prolix_unit = kTraceUnit;
  }
  void bound(std::size_t i, double lower, double upper) {
    bnd[i] = lower;
    bnd[n + i] = upper;
  }
  // The argument block refers to this object's own vectors, so estimates, standard errors and
  // U-scores are read from the Fit afterwards. Because it is built here and not in the
  // constructor, an array resized by a test reaches almize with its new size.
  void run() {
    ModelFitArrays a;
    a.names = names;
    a.optimizer = {
        xall, itp, se, bnd, static_cast<std::int32_t>(n), cov, w, static_cast<std::int32_t>(n),
        cc,   ics, wc};
    a.itp_before_fit = itpsav;
    a.u = u;
    first_point.clear();
    almize(o, a, r, quadratic);
  }
};

// Connects the two units that Fit names in its options to files in a scratch directory, so that a
// test can read what almize reported.
class ModelFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = loomkin::test::scratch_dir();
    io::open(kTerseUnit, (dir / "terse.txt").string(), io::OpenStatus::unknown);
    io::open(kTraceUnit, (dir / "trace.txt").string(), io::OpenStatus::unknown);
  }
  void TearDown() override {
    // A test that read a report has already closed its unit, so only units still connected are
    // closed here.
    for (int unit : {kTerseUnit, kTraceUnit})
      if (io::inquire(unit).connected) io::close(unit);
  }
  // Closing first puts the whole report on disk before it is read. The unit stays closed, so call
  // this once per unit and only after the last run that writes to it.
  std::vector<std::string> lines(int unit, const char* file) {
    io::close(unit);
    return loomkin::test::read_lines(dir / file);
  }
  std::vector<std::string> terse() { return lines(kTerseUnit, "terse.txt"); }
  std::vector<std::string> trace() { return lines(kTraceUnit, "trace.txt"); }
  std::filesystem::path dir;
};

const std::string kBanner = " " + std::string(59, '=') + " FINAL OUTPUT " + std::string(58, '=');

struct StartCase {
  double start;
  double moved_to;  // NaN: left where it is
};

class StartingValues : public ModelFitTest, public ::testing::WithParamInterface<StartCase> {};

// The model's first evaluation shows where the fit really began. A move adds one line to the terse
// report, which pushes the banner from the third line to the fourth; the banner's position
// therefore also tells whether a message was written.
TEST_P(StartingValues, AtOrBeyondTheInnerLimitsMoveThreeIntervalsInside) {
  const StartCase c = GetParam();
  Fit fit;
  fit.bound(1, 0.0, 1.0);
  fit.xall[1] = c.start;
  fit.run();
  ASSERT_EQ(first_point.size(), 3u);
  const auto t = terse();
  if (std::isnan(c.moved_to)) {
    EXPECT_DOUBLE_EQ(first_point[1], c.start);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[2], kBanner);
    return;
  }
  EXPECT_DOUBLE_EQ(first_point[1], c.moved_to);
  ASSERT_GE(t.size(), 4u);
  EXPECT_TRUE(t[0].starts_with(" PARAMETER B   VIOLATES BOUND -- RESET TO")) << t[0];
  // The text up to and including "RESET TO" is 41 characters long, so the number is parsed from
  // just behind it.
  EXPECT_NEAR(std::stod(t[0].substr(41)), c.moved_to, 1e-9);
  EXPECT_EQ(t[3], kBanner);
}

// With bounds 0 and 1, a start at 0.0002 moves to 0.0003 and one at 7 moves to 0.9997, while
// 0.00025 stays. A NaN start has no side of its own and is expected at the lower end; a NaN in
// second place means no move.
INSTANTIATE_TEST_SUITE_P(ModelFit,
                         StartingValues,
                         ::testing::Values(StartCase{0.0 + 2 * kH, 0.0 + 3 * kH},
                                           StartCase{-5.0, 0.0 + 3 * kH},
                                           StartCase{1.0 - 2 * kH, 1.0 - 3 * kH},
                                           StartCase{7.0, 1.0 - 3 * kH},
                                           StartCase{kNaN, 0.0 + 3 * kH},
                                           StartCase{-kInf, 0.0 + 3 * kH},
                                           StartCase{kInf, 1.0 - 3 * kH},
                                           StartCase{0.0 + 2.5 * kH, kNaN},
                                           StartCase{0.5, kNaN}));

// C starts at 50, far outside its bounds of 0 and 1, but takes A's 0.25 before the first
// evaluation. ICS is 0 when the Fit is built, so the 1 found afterwards was written during the
// run.
TEST_F(ModelFitTest, EquatedParameterStartsFromItsPartnerAndIsNotBoundChecked) {
  Fit fit;
  fit.bound(2, 0.0, 1.0);
  fit.xall = {0.25, 0.5, 50.0};
  fit.itp = {1, 1, -1};
  fit.run();
  EXPECT_EQ(first_point[2], 0.25);
  const auto t = terse();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[2], kBanner);  // no bound message before the banner
  EXPECT_EQ(fit.itpsav, (std::vector<std::int32_t>{1, 1, -1}));
  EXPECT_EQ(fit.ics, (std::vector<std::int32_t>{1}));
}

TEST_F(ModelFitTest, HandsItsOwnSettingsToTheOptimizer) {
  Fit fit;
  fit.o.inlc = 1;
  fit.itp = {1, 0, 1};
  fit.run();
  const auto p = trace();
  // Compares whole lines, so the trailing blanks in the expected texts count.
  auto has = [&](const std::string& text) {
    return std::ranges::any_of(p, [&](const std::string& l) { return l == text; });
  };
  EXPECT_TRUE(
      has(" CONSTRAINT RATE VARIABLE =  0.33300      UPDATE FACTOR FOR SG   =   5.0000    "));
  EXPECT_TRUE(
      has(" TOLERANCE ON PTG         =  1.00000E-08  TOLERANCE ON CC        =  1.00000E-05"));
  EXPECT_TRUE(
      has(" INLC=1   IHESS=0   IVAR=1   IHX=0   IQOB=0   IBND=1   IVERB=2   MAX ITER=  40"));
  EXPECT_EQ(fit.r.ibnd, 1);
  // These are 0.333 and 1e-5 rounded to single precision and then widened to double. The trace
  // prints too few digits to tell them from the double values, hence the separate check.
  EXPECT_DOUBLE_EQ(kFitRate, 0.33300000429153442);
  EXPECT_DOUBLE_EQ(kFitConstraintTolerance, 9.99999974737875e-06);
}

// B is fixed, so the optimizer's gradient has two entries, and the second must land at C's place,
// index 2, with 0 left for B. At the start of 0.5 the slopes are 2(0.5 - 2) = -3 for A and 2(0.5 +
// 3) = 7 for C, which a tolerance of 1000 accepts.
TEST_F(ModelFitTest, UScoresAreTheFinalGradientInParameterOrder) {
  Fit fit;
  fit.o.tol = 1e3;  // the first iteration already meets the tolerance
  fit.o.ivar = 0;
  fit.itp = {1, 0, 1};
  fit.run();
  ASSERT_EQ(fit.r.idg, code(Termination::converged));
  EXPECT_EQ(fit.r.nx, 2);
  EXPECT_GT(std::abs(fit.u[0]), 0.1);  // far from the minimum yet
  EXPECT_NEAR(fit.u[0], 2 * (fit.xall[0] - kCentre[0]), 1e-3);
  EXPECT_EQ(fit.u[1], 0.0);
  EXPECT_NEAR(fit.u[2], 2 * (fit.xall[2] - kCentre[2]), 1e-3);
  EXPECT_EQ(fit.r.message, termination_message(4));
}

TEST_F(ModelFitTest, ParameterFixedAtItsBoundIsNamedAfterTheBanner) {
  Fit fit;
  fit.bound(2, -1.0, 1.0);  // C's minimum -3 lies below
  fit.run();
  // Being fixed at the bound turns C's code from 1 to 0 in itp, while itpsav keeps the 1 it came
  // with. C then counts neither in nx nor in the U-scores and standard errors.
  EXPECT_EQ(fit.itp, (std::vector<std::int32_t>{1, 1, 0}));
  EXPECT_EQ(fit.itpsav, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(fit.r.nx, 2);
  EXPECT_EQ(fit.u[2], 0.0);
  EXPECT_EQ(fit.se[2], 0.0);
  EXPECT_NEAR(fit.xall[0], 2.0, 1e-4);
  EXPECT_NEAR(fit.se[0], std::sqrt(0.5), 1e-3);  // (x - c)^2: the inverse Hessian is 1/2
  const auto t = terse();
  ASSERT_GE(t.size(), 6u);
  EXPECT_EQ(t[2], kBanner);
  EXPECT_EQ(t[5], " PARAMETER C   SET TO A BOUND");
}

TEST_F(ModelFitTest, NothingIteratedEndsWithTheMessageOfIdgEight) {
  Fit fit;
  fit.itp = {0, 0, 0};
  // Nonzero on entry, so the zeros expected below must have been written by almize.
  fit.u = {9, 9, 9};
  fit.run();
  EXPECT_EQ(fit.r.idg, code(Termination::no_parameters));
  EXPECT_EQ(fit.r.message, "NO ITERATED PARAMETERS (OR ALL PARAMETERS SET TO BOUNDS)      ");
  EXPECT_EQ(fit.u, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(fit.se, (std::vector<double>{0, 0, 0}));
  // The options are changed in place: IVAR was 1 when the Fit was built.
  EXPECT_EQ(fit.o.ivar, -1);
  EXPECT_EQ(fit.r.nx, 0);
}

TEST_F(ModelFitTest, StopsWhereItWouldReadOutsideTheArrays) {
  // Returns the text of the stop, or "no stop" if the fit ran through, so a missing stop fails as
  // a plain text mismatch.
  auto reason = [](Fit& fit) {
    try {
      fit.run();
    } catch (const host::Stop& s) {
      return std::string(s.what());
    }
    return std::string("no stop");
  };
  Fit close_bounds;  // closer than 6H: the moved value is still outside
  // With bounds 0 and 0.0003, a value moved 3H inside from one bound lands on the other, which
  // almini refuses.
  close_bounds.bound(0, 0.0, 3 * kH);
  EXPECT_EQ(reason(close_bounds), "ALMINI: INITIAL X OUTSIDE BOUND -- SEE PROLIX");
  Fit far_partner;
  far_partner.itp = {1, -4, 1};
  EXPECT_EQ(reason(far_partner), "ALMIZE: EQUALITY TO A PARAMETER OUTSIDE 1 TO NALL, PARAMETER");
  Fit short_u;
  short_u.u.resize(2);
  EXPECT_EQ(reason(short_u), "ALMIZE: ARRAY SIZES INCONSISTENT WITH NALL");
  Fit short_bounds;
  short_bounds.bnd.resize(5);
  EXPECT_EQ(reason(short_bounds), "ALMIZE: ARRAY DIMENSION \"MAXPAR\" INADEQUATE");
}

// Fathers' phenotypes alone: -ln L = sum of ((x - UPF)^2 / VPF + ln VPF) / 2,
// maximized by the sample mean and the mean squared deviation, with standard
// errors sqrt(v / n) and v sqrt(2 / n).
TEST_F(ModelFitTest, ExportedRoutineFitsModel3aToItsClosedFormOptimum) {
  const std::vector<float> x{9.1f, 10.4f, 11.7f, 8.2f, 10.9f, 12.3f, 9.6f, 10.0f};
  {
    // The inner block ends the writer's lifetime before the fit reads the families.
    const input::FamilyAreaWriter area;
    area.family_count() = static_cast<int32_t>(x.size());
    for (std::size_t f = 0; f < x.size(); ++f) {
      // Each family has one member, so family f's only value sits at index f. The counts take six
      // entries per family, of which only the first, the father's, is 1.
      area.values()[f] = x[f];
      for (int v = 0; v < 6; ++v) area.counts()[6 * f + v] = v == 0 ? 1 : 0;
    }
  }
  const double n = static_cast<double>(x.size());
  const double mean =
      std::accumulate(x.begin(), x.end(), 0.0,
                      [](double s, float v) { return s + static_cast<double>(v); }) /
      n;
  // Summed in double from the stored floats, the same numbers the model sees. Here the mean is
  // about 10.275 and the variance about 1.594.
  double ss = 0.0;
  for (float v : x) ss += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
  const double var = ss / n;

  constexpr int32_t nall = 30, nc = 1, inlc = 0, ifun = 3, iverb = 0, ihx = 0;
  const int32_t iut = kTerseUnit, iup = kTraceUnit;
  std::string pnames;
  for (const char* name :
       {"UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF", "VPM", "VIM", "VPC", "VIC"})
    pnames += name;
  // Twelve names and eighteen placeholders of three characters make 90, three for each of the 30
  // parameters, with no separators.
  pnames += std::string(3 * 18, 'R');
  std::vector<double> xall(30, 0.0), se(30), u(30), ess(30), bnd(60), cov(900), w(480), cc(1),
      wc(4);
  for (int i = 0; i < 30; ++i) {
    // The first six parameters are means, the next six variances, which may not go below 0, and
    // the other eighteen correlations between -1 and 1.
    bnd[i] = i < 6 ? -1000 : i < 12 ? 0 : -1;
    bnd[30 + i] = i < 12 ? 1000 : 1;
    xall[i] = i >= 6 && i < 12 ? 1.0 : 0.0;
  }
  xall[0] = 10.0;
  // The 7s and the -1 in idg are values the routine must overwrite. Only the fathers' mean and
  // variance are iterated, at indices 0 and 6.
  std::vector<int32_t> itp(30, 0), itpsav(30, 7), ics(1);
  itp[0] = itp[6] = 1;
  int32_t ibnd = 0, ihess = 0, ivar = 1, iqob = 0, nit = 0, nfe = 0, idg = -1, nk = 0, nx = 0;
  double fx = 0.0, ptg = 0.0, fc = 0.0, h = kH, tol = 1e-10, trupb = 0.1;
  char msg[62];
  almize_(&fx, &nall, pnames.data(), xall.data(), itp.data(), itpsav.data(), se.data(), u.data(),
          bnd.data(), &ibnd, &ihess, &ivar, &ihx, &iqob, &iverb, &iut, &iup, &h, &tol, &trupb, &nit,
          &nfe, &ptg, &idg, cov.data(), &nall, &nall, w.data(), &inlc, &nc, &fc, &nk, cc.data(),
          ics.data(), wc.data(), &nx, msg, &ifun);
  // The routine fills 62 characters without a terminating null, so the length is given explicitly.
  EXPECT_EQ(std::string(msg, 62), std::string(termination_message(idg)));
  EXPECT_LE(idg, 4);
  EXPECT_EQ(ibnd, 1);
  EXPECT_EQ(nx, 2);
  EXPECT_EQ(itpsav, itp);
  EXPECT_NEAR(xall[0], mean, 1e-4);
  EXPECT_NEAR(xall[6], var, 1e-4);
  // At the optimum the squared deviations divided by the variance sum to n, which leaves n(1 + ln
  // v) / 2, here about 5.866.
  EXPECT_NEAR(fx, 0.5 * n * (1.0 + std::log(var)), 1e-8);
  double at_estimates = 0.0;
  fun3a_(&at_estimates, xall.data(), &nall, cc.data(), &nc);
  // Exact equality: the value returned must belong to the very estimates returned, not to a
  // neighbouring point of the search.
  EXPECT_EQ(fx, at_estimates);
  EXPECT_NEAR(se[0], std::sqrt(var / n), 1e-4);
  EXPECT_NEAR(se[6], var * std::sqrt(2.0 / n), 1e-3);
  EXPECT_NEAR(cov[1], 0.0, 1e-4);  // mean and variance are independent
  // The family area outlives the test, so its count is set back to 0 for whatever runs next.
  input::FamilyAreaWriter().family_count() = 0;
}

}  // namespace
}  // namespace loomkin::fit
