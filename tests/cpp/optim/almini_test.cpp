// almini: entry checks, outer cycles, bounds, standard errors, trace, memory.
#include "optim/almini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "optim/model_function.h"
#include "optim/test_problems.h"
#include "support/allocation_counter.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

// Runs almini on small models and checks the results, flags, counts and trace it leaves. A test
// fills a Call with arrays and options, runs it, and reads the outcome back from that same Call,
// since the run writes through spans over its vectors. The fixture connects the trace unit before
// the test body, and trace() has to close it before the lines can be read, so it comes after the
// run. Models without captures share the globals quadratic_scale and model_calls, which a test
// must set or restore itself.
constexpr int kTraceUnit = 31;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The caller's arrays of one almini call, in vectors of the exact sizes.
struct Call {
  // A maxpar of -1 stands for nall. Members are initialised in declaration order, so xall and cc
  // must stay declared ahead of se, wc, itp and ics, which take their sizes from them. SE starts
  // at -1 so that a 0 found after a run must have been written by it.
  Call(int nall, int nc, int maxitp, int maxpar = -1)
      : xall(static_cast<std::size_t>(nall), 0.0),
        se(xall.size(), -1.0),
        bnd(2 * static_cast<std::size_t>(maxpar < 0 ? nall : maxpar), 0.0),
        cov(static_cast<std::size_t>(maxitp * maxitp), 0.0),
        w(static_cast<std::size_t>(maxitp * kWorkColumns), 0.0),
        cc(static_cast<std::size_t>(nc), 0.0),
        wc(4 * cc.size(), 0.0),
        itp(xall.size(), 1),
        ics(cc.size(), 1),
        maxitp_(maxitp),
        maxpar_(maxpar < 0 ? nall : maxpar) {
    o.h = 1e-7;
    o.tol = 1e-14;
    o.trupb = 1e-3;
    o.maxit = 200;
    o.iout = kTraceUnit;
  }
  // i is 1-based. BND holds a column of lower bounds, then one of upper bounds, each maxpar_ long:
  // with maxpar_ = 4, bound(2, -20, 20) writes bnd[1] and bnd[5].
  void bound(int i, double lower, double upper) {
    bnd[static_cast<std::size_t>(i - 1)] = lower;
    bnd[static_cast<std::size_t>(maxpar_ + i - 1)] = upper;
  }
  // The spans are formed at the time of the call, so a test may assign, clear or resize the
  // vectors after construction. NALL and NC are not passed separately; the array sizes carry them.
  void run(ModelFunction model) {
    AlminiArrays a;
    a.xall = xall;
    a.itp = itp;
    a.se = se;
    a.bnd = bnd;
    a.maxpar = maxpar_;
    a.cov = cov;
    // The span is cut to the documented size even if w has been made longer, which leaves extra
    // elements as guards outside what almini is given.
    a.w = std::span(w).first(static_cast<std::size_t>(maxitp_ * kWorkColumns));
    a.maxitp = maxitp_;
    a.cc = cc;
    a.ics = ics;
    a.wc = wc;
    almini(o, a, r, model);
  }
  std::vector<double> xall, se, bnd, cov, w, cc, wc;
  std::vector<std::int32_t> itp, ics;
  int maxitp_, maxpar_;
  AlminiOptions o;
  AlminiResult r;
};

class AlminiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = loomkin::test::scratch_dir();
    io::open(kTraceUnit, (dir / "trace.txt").string(), io::OpenStatus::unknown);
  }
  void TearDown() override {
    // A test that has read its trace has already closed the unit, hence the inquiry first.
    if (io::inquire(kTraceUnit).connected) io::close(kTraceUnit);
  }
  // Leaves the unit closed: a test that runs almini again and wants another trace must reopen it.
  std::vector<std::string> trace() {
    io::close(kTraceUnit);
    return loomkin::test::read_lines(dir / "trace.txt");
  }
  // Counts lines holding the text, not occurrences: a line with the text twice adds one.
  static long count(const std::vector<std::string>& lines, const std::string& text) {
    long n = 0;
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
  std::filesystem::path dir;
};

// Turns the stop into a comparable string. A run that ends normally gives "no stop", so an
// expected message then fails the comparison; other exceptions pass through.
std::string stop_reason(Call& call, ModelFunction model) {
  try {
    call.run(model);
  } catch (const host::Stop& s) {
    return s.what();
  }
  return "no stop";
}

// Minimum 0 at (1, -0.5), scaled by `quadratic_scale`.
double quadratic_scale = 1.0;
void quadratic(double& fx, std::span<const double> x, std::span<double>) {
  // The Hessian is diagonal with 2 and 4, giving standard errors sqrt(1/2) and 1/2. At the start
  // (3, 2) used below, f = 4 + 2 * 6.25 = 16.5.
  fx = quadratic_scale * ((x[0] - 1.0) * (x[0] - 1.0) + 2.0 * (x[1] + 0.5) * (x[1] + 0.5));
}

// (x - 5)^2: the minimum lies beyond an upper bound below 5.
void beyond_bound(double& fx, std::span<const double> x, std::span<double>) {
  fx = (x[0] - 5.0) * (x[0] - 5.0) + (x[1] - 0.5) * (x[1] - 0.5);
}

// Decreasing towards x = 2, not a number beyond it.
void nan_beyond_two(double& fx, std::span<const double> x, std::span<double>) {
  // f falls from 9 at x = 0 to 1 at x = 2, so descent keeps pushing towards the region without
  // numbers.
  fx = x[0] > 2.0 ? kNaN : (x[0] - 3.0) * (x[0] - 3.0);
}

// f = sum of (x_i - 2)^2 + 0.1 (x_i - 2)^4 under x1 + x2 <= 3: by symmetry the
// minimum is (1.5, 1.5), where the Hessian of f is 2.3 I.
void disc(double& fx, std::span<const double> x, std::span<double> cc) {
  fx = 0.0;
  // The second derivative is 2 + 1.2 (v - 2)^2, which at v = 1.5 is 2 + 0.3 = 2.3.
  for (double v : x) fx += (v - 2.0) * (v - 2.0) + 0.1 * std::pow(v - 2.0, 4);
  // Negative means violated: the unconstrained minimum (2, 2) gives -1, the start (0, 0) gives 3.
  cc[0] = 3.0 - x[0] - x[1];
}
// Comes from the Hessian of f alone; a penalty term left in the covariance step would change it.
const double kDiscSe = std::sqrt(1.0 / 2.3);

TEST_F(AlminiTest, MinimizesAQuadraticWithoutConstraints) {
  // NC is 1 even though constraints are off, because the entry check refuses a smaller value.
  Call c(2, 1, 2);
  c.xall = {3.0, 2.0};
  c.o.iverb = 1;
  c.run(quadratic);
  EXPECT_EQ(c.r.idg, 4);
  EXPECT_NEAR(c.xall[0], 1.0, 1e-6);
  EXPECT_NEAR(c.xall[1], -0.5, 1e-6);
  EXPECT_EQ(c.r.nk, 1);
  auto lines = trace();
  EXPECT_EQ(count(lines, " CYCLE"), 0);    // no cycle head without constraints
  EXPECT_EQ(count(lines, " ** NK ="), 0);  // and no closing lines
  EXPECT_EQ(count(lines, " ** IDG = 4"), 1);
  EXPECT_EQ(lines.back().substr(0, 35), " ** TOTAL FUNCTION EVALUATIONS =   ");
}

TEST_F(AlminiTest, TinyScaleStillReachesTheMinimum) {
  quadratic_scale = 1e-8;
  Call c(2, 1, 2);
  c.xall = {3.0, 2.0};
  // At this scale the starting gradient is (4e-8, 1e-7), whose squares are of the order of the
  // 1e-14 that Call sets. A zero tolerance keeps smallness alone from ending the search.
  c.o.tol = 0.0;
  c.run(quadratic);
  // The scale is global, so it must be put back for the other tests that use this model.
  quadratic_scale = 1.0;
  EXPECT_NE(c.r.idg, 3);
  EXPECT_NEAR(c.xall[0], 1.0, 1e-4);
  EXPECT_NEAR(c.xall[1], -0.5, 1e-4);
}

TEST_F(AlminiTest, NoIteratedParameterEvaluatesOnceAndResetsTheOutputs) {
  for (std::int32_t inlc : {0, 1}) {
    Call c(2, 1, 2);
    // 0 holds a parameter fixed and -1 equates it to parameter 1, so nothing is left to iterate.
    c.itp = {0, -1};
    c.o.inlc = inlc;
    c.o.ivar = 1;
    c.o.iverb = 1;
    // Stale values are planted so that the zeros expected below must come from the run.
    c.r.nit = 99, c.r.ptg = 7.0, c.r.fc = 5.0;
    c.run(quadratic);
    EXPECT_EQ(c.r.idg, 8);
    EXPECT_EQ(c.r.nfe, 1);
    EXPECT_EQ(c.r.nit, 0);
    EXPECT_EQ(c.r.ptg, 0.0);
    EXPECT_EQ(c.r.fc, 0.0);
    EXPECT_EQ(c.o.ivar, -1);
    EXPECT_EQ(c.se, (std::vector<double>{0.0, 0.0}));
    auto lines = trace();
    EXPECT_EQ(count(lines, " ** NK =  1"), 1) << inlc;
    // trace() closed the unit, and the next pass writes to it again. The count of one per pass
    // also relies on the file starting afresh.
    io::open(kTraceUnit, (dir / "trace.txt").string(), io::OpenStatus::unknown);
  }
}

TEST_F(AlminiTest, EntryChecksStopBeforeAnythingIsWritten) {
  {
    Call c(1, 1, 1);
    // Empty spans are how a NALL of 0 reaches almini.
    c.xall.clear(), c.itp.clear(), c.se.clear();
    EXPECT_EQ(stop_reason(c, quadratic), "ALMINI: NALL, MAXITP OR NC < 1");
  }
  {
    Call c(2, 1, 2, 1);
    c.o.ibnd = 1;
    EXPECT_EQ(stop_reason(c, quadratic), "ALMINI: ARRAY DIMENSION \"MAXPAR\" INADEQUATE");
  }
  {
    Call c(3, 1, 3);
    // -4 asks for equality to parameter 4 where there are three.
    c.itp = {1, -4, 1};
    EXPECT_EQ(stop_reason(c, quadratic),
              "ALMINI: EQUALITY TO A PARAMETER OUTSIDE 1 TO NALL, PARAMETER");
  }
  // NaN is included because a check written as h <= 0 would let it through; the condition has to
  // be "not > 0".
  for (double h : {0.0, -1e-7, kNaN}) {
    Call c(2, 1, 2);
    c.o.h = h;
    EXPECT_EQ(stop_reason(c, quadratic), "ALMINI: DIFFERENTIATION INTERVAL H NOT > 0");
  }
  {
    Call c(3, 1, 2);  // three iterated parameters, room for two
    c.xall = {1.0, 2.0, 3.0};
    EXPECT_EQ(stop_reason(c, quadratic), "ALMINI (INIB): ARRAY DIMENSION \"MAXITP\" INADEQUATE");
    // W was filled with zeros, so any other value would show a write ahead of the stop.
    for (double v : c.w) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(AlminiTest, StartOutsideTheInnerLimitsStopsAfterItsBoundsRow) {
  Call c(2, 1, 2);
  c.o.ibnd = 1;
  c.o.iverb = 3;
  c.bound(1, 0.0, 10.0);
  c.bound(2, 0.0, 10.0);
  // 10 - 1e-7 lies inside the bound itself, so it is the narrower inner limit that rejects it.
  c.xall = {1.0, 10.0 - c.o.h};  // within 2H of the upper bound
  EXPECT_EQ(stop_reason(c, quadratic), "ALMINI: INITIAL X OUTSIDE BOUND -- SEE PROLIX");
  auto lines = trace();
  ASSERT_FALSE(lines.empty());
  // The last line is the row of parameter 2, the offending one, so the trace shows its value and
  // bounds before the stop.
  EXPECT_EQ(lines.back().substr(0, 5), "   2)");
}

TEST_F(AlminiTest, ParameterReachingItsBoundIsFixedThere) {
  Call c(2, 1, 2);
  c.o.ibnd = 1;
  c.o.iverb = 1;
  c.o.ihess = 1;
  c.o.ivar = 1;
  c.o.h = 1e-5;
  c.o.ihx = 1;
  c.bound(1, -10.0, 1.0);
  c.bound(2, -10.0, 10.0);
  c.xall = {0.0, 0.0};
  c.run(beyond_bound);
  // Reaching the bound turns the iterated flag from 1 to 0 in the caller's own array.
  EXPECT_EQ(c.itp, (std::vector<std::int32_t>{0, 1}));
  EXPECT_NEAR(c.xall[0], 1.0, 1e-15);
  EXPECT_NEAR(c.xall[1], 0.5, 1e-5);
  EXPECT_EQ(c.o.ihess, 0);
  EXPECT_EQ(c.r.idg, 4);
  EXPECT_EQ(c.se[0], 0.0);
  // With x1 held, the remaining second derivative is 2, so the variance is 1/2.
  EXPECT_NEAR(c.se[1], std::sqrt(0.5), 1e-4);
  EXPECT_EQ(count(trace(), "A VARIABLE WAS SET TO A BOUND"), 1);
}

TEST_F(AlminiTest, QuitOnBoundReturnsTheParameterIndex) {
  Call c(3, 1, 3);
  c.o.ibnd = 1;
  c.o.iqob = 1;
  c.o.ivar = 1;
  c.itp = {0, 1, 1};
  // Parameter 1 is fixed at 7 while its bounds are still 0 and 0; the run is expected to go on
  // regardless, as it is not iterated.
  c.xall = {7.0, 0.0, 0.0};
  c.bound(2, -10.0, 1.0);
  c.bound(3, -10.0, 10.0);
  c.run([](double& fx, std::span<const double> x, std::span<double>) {
    fx = (x[1] - 5.0) * (x[1] - 5.0) + (x[2] - 0.5) * (x[2] - 0.5);
  });
  EXPECT_EQ(c.r.idg, 9);
  // The index counts all parameters: the one that hit its bound is second in XALL but first among
  // the iterated ones.
  EXPECT_EQ(c.o.iqob, 2);
  EXPECT_EQ(c.o.ivar, -1);
  EXPECT_EQ(c.itp, (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_DOUBLE_EQ(c.xall[1], 1.0);
}

TEST_F(AlminiTest, ValuesThatAreNotNumbersAreNeverAccepted) {
  Call c(1, 1, 1);
  c.xall = {0.0};
  // With no tolerance to satisfy, the search is driven up against x = 2, where a step beyond
  // yields NaN and must be rejected.
  c.o.tol = 0.0;
  c.run(nan_beyond_two);
  EXPECT_FALSE(std::isnan(c.r.fx));
  EXPECT_LE(c.xall[0], 2.0);
  EXPECT_GT(c.xall[0], 1.9);
}

TEST_F(AlminiTest, ConstrainedMinimumAndItsStandardErrors) {
  Call c(2, 1, 2);
  c.o.inlc = 1;
  c.o.ivar = 1;
  c.o.iverb = 3;
  c.o.h = 1e-5;
  c.o.ihx = 1;
  c.o.tol = 1e-10;
  c.o.epscc = 1e-6;
  c.xall = {0.0, 0.0};
  c.run(disc);
  EXPECT_EQ(c.r.idg, 4);
  EXPECT_NEAR(c.xall[0], 1.5, 1e-5);
  EXPECT_NEAR(c.xall[1], 1.5, 1e-5);
  // The constraint is active at the solution, so CC is near zero on either side rather than merely
  // non-negative.
  EXPECT_LE(std::abs(c.cc[0]), 1e-6);
  EXPECT_NEAR(c.se[0], kDiscSe, 1e-4);
  EXPECT_NEAR(c.se[1], kDiscSe, 1e-4);
  EXPECT_GT(c.r.nk, 1);
  auto lines = trace();
  EXPECT_EQ(count(lines, " CYCLE"), c.r.nk);
  // One cycle fewer than NK reports a status line.
  EXPECT_EQ(count(lines, " ** CONSTRAINT STATUS:"), c.r.nk - 1);
  EXPECT_EQ(count(lines, "CONSTRAINT VIOLATION NOT CHECKED"), 0);
  EXPECT_EQ(count(lines, " COVARIANCE MATRIX"), 1);
}

// The quasi-Newton covariance: the same fit without the evaluations of the
// finite-difference Hessian, SE from the minimizer's own matrix, which on a
// quadratic is its Hessian (diagonal 2 and 4).
TEST_F(AlminiTest, QuasiNewtonCovarianceCostsNoEvaluation) {
  Call exact(2, 1, 2), quasi(2, 1, 2);
  // Both calls get identical settings, so the covariance step is the single difference between
  // them.
  for (Call* c : {&exact, &quasi}) {
    c->xall = {3.0, 2.0};
    c->o.ivar = 1;
    c->o.h = 1e-5;
  }
  quasi.o.covariance = CovarianceStep::quasi_newton;
  exact.run(quadratic);
  quasi.run(quadratic);
  // Exact equality holds because the covariance step comes after the fit and must leave X as it
  // was.
  EXPECT_EQ(quasi.xall, exact.xall);
  EXPECT_EQ(quasi.r.nfe, exact.r.nfe - (2 + 3) - 1);  // hessn's n + n(n+1)/2, the restoring one
  EXPECT_EQ(quasi.o.ivar, 1);
  EXPECT_NEAR(quasi.se[0], std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(quasi.se[1], 0.5, 1e-3);
  EXPECT_EQ(quasi.cov[2], quasi.cov[1]);  // both triangles
}

TEST_F(AlminiTest, InnerStopOtherThanConvergenceIsNotedInTheTrace) {
  Call c(2, 1, 2);
  c.o.inlc = 1;
  c.o.iverb = 1;
  // One iteration is too few to converge, so the inner minimization ends with IDG 6 and no further
  // cycle follows.
  c.o.maxit = 1;
  c.run(disc);
  EXPECT_EQ(c.r.idg, 6);
  EXPECT_EQ(c.r.nk, 1);
  auto lines = trace();
  EXPECT_EQ(
      count(lines, " ** CONSTRAINT VIOLATION NOT CHECKED: INNER MINIMIZATION ENDED WITH IDG =  6"),
      1);
}

TEST_F(AlminiTest, SuppliedMatrixIsUsedInTheFirstCycleOnly) {
  Call c(2, 1, 2);
  c.o.inlc = 1;
  c.o.iverb = 1;
  c.o.ihess = 2;
  c.o.tol = 1e-10;
  c.o.epscc = 1e-6;
  c.cov = {2.0, 0.0, 0.0, 2.0};
  c.run(disc);
  auto lines = trace();
  // The first cycle also prints ISWC = 0, so it is subtracted to leave the later restarts.
  long later_starts = count(lines, "ISWC = 0") - 1;
  ASSERT_GT(later_starts, 0);  // at least one weight increase re-initialises B
  EXPECT_EQ(count(lines, "FACTORIZATION OF B-MATRIX HAS SUCCEEDED"), 1);
  EXPECT_EQ(c.o.ihess, 2);
  EXPECT_NEAR(c.xall[0], 1.5, 1e-5);
}

TEST_F(AlminiTest, LeadingDimensionLargerThanNAndNothingWrittenPastW) {
  // Two iterated parameters in arrays dimensioned for five: results must not depend on the leading
  // dimension.
  Call exact(2, 1, 2), wide(2, 1, 5);
  for (Call* c : {&exact, &wide}) {
    c->xall = {3.0, 2.0};
    c->o.ivar = 1;
    c->o.ihess = 1;
  }
  wide.w.resize(wide.w.size() + 8, 123.0);  // guards past the end of W
  exact.run(quadratic);
  wide.run(quadratic);
  EXPECT_EQ(exact.xall, wide.xall);
  EXPECT_EQ(exact.se, wide.se);
  EXPECT_EQ(exact.r.nfe, wide.r.nfe);
  EXPECT_EQ(exact.cov[0], wide.cov[0]);
  EXPECT_EQ(exact.cov[3], wide.cov[6]);  // COV(2,2) at (2 - 1) * MAXITP + 1
  // The loop begins at the first guard, just past the 5 columns' worth of W handed to almini.
  for (std::size_t k = 5 * kWorkColumns; k < wide.w.size(); ++k) EXPECT_EQ(wide.w[k], 123.0);
}

TEST_F(AlminiTest, FitAllocatesNothing) {
  Call c(2, 1, 2);
  c.xall = {3.0, 2.0};
  c.o.ivar = 1;
  c.o.inlc = 1;
  c.o.iout = 6;
  // Counting starts after Call has built its vectors, so their allocations are left out.
  const test::AllocationCount allocations;
  c.run(disc);
  EXPECT_EQ(allocations.made(), 0);
  // Shows that a real fit took place, so the zero above is not due to an early return.
  EXPECT_GT(c.r.nfe, 20);
}

}  // namespace
}  // namespace loomkin::optim

namespace loomkin::optim {
namespace {

TEST_F(AlminiTest, BoundReachedAfterAShiftUpdateRestartsFromTheIdentity) {
  Call c(2, 1, 2);
  c.o.inlc = 1;
  c.o.ibnd = 1;
  c.o.iverb = 3;
  c.o.tol = 1e-10;
  c.o.epscc = 1e-6;
  // A lower bound of 1.58 excludes the constrained minimum (1.5, 1.5), so x1 ends on the bound and
  // the constraint then gives x2 = 3 - 1.58 = 1.42.
  c.bound(1, 1.58, 10.0);
  c.bound(2, -10.0, 10.0);
  c.xall = {2.0, 2.0};
  c.run(disc);
  auto lines = trace();
  // The bound is reached in the second cycle, after a shift update.
  auto fixed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("A VARIABLE WAS SET TO A BOUND") != std::string::npos;
  });
  ASSERT_NE(fixed, lines.end());
  auto second_cycle = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(" CYCLE  2)  ISWC = 1") != std::string::npos;
  });
  ASSERT_LT(second_cycle, fixed);
  // The search starts at the bound message, so this is the first gradient printed after the
  // parameter was fixed.
  auto g =
      std::find_if(fixed, lines.end(), [](const std::string& l) { return l.rfind(" G:", 0) == 0; });
  ASSERT_NE(g, lines.end());
  ASSERT_EQ(g[1].substr(0, 3), " P:");
  EXPECT_EQ(std::stod(g[1].substr(3)), -std::stod(g->substr(3)));  // B is the identity again
  EXPECT_EQ(c.itp, (std::vector<std::int32_t>{0, 1}));
  EXPECT_DOUBLE_EQ(c.xall[0], 1.58);
  EXPECT_NEAR(c.xall[1], 3.0 - 1.58, 1e-5);
}

}  // namespace
}  // namespace loomkin::optim

namespace loomkin::optim {
namespace {

TEST_F(AlminiTest, TraceHeadGradedByVerbosity) {
  // Upper bounds now begin at bnd[4] although there are two parameters; the rows checked below
  // would show wrong limits if NALL were used as the stride.
  Call c(2, 1, 2, 4);  // BND with a leading dimension of 4
  c.o.iverb = 5;
  c.o.ibnd = 1;
  c.o.maxit = 40;
  c.bound(1, -10.0, 10.0);
  c.bound(2, -20.0, 20.0);
  c.xall = {3.0, 2.0};
  c.run(quadratic);
  const auto lines = trace();
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0],
            " <>=<>=<>=<>=<>=<>=<>=<>=<>=<>=<>=<> ALMINI <>=<>=<>=<>=<>=<>=<>=<>=<>=<>=<>=<>");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2],
            " DIFFERENTIATION INTERVAL =  1.00000E-07  TRUNCATION UPPER BOUND =  1.00000E-03");
  // Without constraints the tolerance line ends after its second literal.
  EXPECT_EQ(lines[3], " TOLERANCE ON PTG         =  1.00000E-14  TOLERANCE ON CC        =");
  EXPECT_EQ(lines[4],
            " INLC=0   IHESS=0   IVAR=0   IHX=0   IQOB=0   IBND=1   IVERB=5   MAX ITER=  40");
  EXPECT_EQ(lines[6], " INLC= 0  CHECKING OF NON-LINEAR CONSTRAINTS DISABLED");
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], " BOUNDARY CONDITIONS ON ITERATED PARAMETERS:");
  EXPECT_EQ(lines[16], "   1)   3.00000000000         -10.000          10.000    ");
  EXPECT_EQ(lines[17], "   2)   2.00000000000         -20.000          20.000    ");
  EXPECT_EQ(lines[18], " ALOUTR) INITIAL FUNCTION CALL:");
  EXPECT_EQ(lines[19], "         1)  FXC=  16.5000000000    ");
  EXPECT_GT(count(lines, " FDERIV) FORWARD DIFFERENCE: I="), 0);
  EXPECT_GT(count(lines, " STEP) LINE SEARCH (PROJECTED MIN):"), 0);
  EXPECT_EQ(count(lines, " ALOUTR) FINAL F IN INNER PROCEDURE:"), 1);
  EXPECT_NEAR(c.xall[0], 1.0, 1e-6);
}

}  // namespace
}  // namespace loomkin::optim

namespace loomkin::optim {
namespace {

int model_calls = 0;
void counted_disc(double& fx, std::span<const double> x, std::span<double> cc) {
  ++model_calls;
  disc(fx, x, cc);
}

TEST_F(AlminiTest, EvaluationCountCoversSetUpCyclesAndCovariance) {
  Call c(2, 1, 2);
  c.o.inlc = 1;
  c.o.ivar = 1;
  c.o.h = 1e-5;
  c.o.ihx = 1;
  // The counter is shared with another test, so it is cleared just before the run.
  model_calls = 0;
  c.run(counted_disc);
  EXPECT_GT(c.r.nk, 1);
  // The model's own tally checks NFE independently; an evaluation made without being counted, in
  // any phase, would separate the two.
  EXPECT_EQ(c.r.nfe, model_calls);
}

TEST_F(AlminiTest, LastParameterFixedAtItsBoundEndsWithNoParameters) {
  Call c(1, 1, 1);
  c.o.ibnd = 1;
  c.o.iverb = 1;
  c.bound(1, -10.0, 1.0);
  model_calls = 0;
  c.run([](double& fx, std::span<const double> x, std::span<double>) {
    ++model_calls;
    fx = (x[0] - 5.0) * (x[0] - 5.0);
  });
  // Fixing the sole parameter during the fit ends with the same code as starting with none to
  // iterate.
  EXPECT_EQ(c.r.idg, 8);
  EXPECT_EQ(c.itp[0], 0);
  EXPECT_DOUBLE_EQ(c.xall[0], 1.0);
  EXPECT_EQ(c.r.nfe, model_calls);
  const auto lines = trace();
  EXPECT_EQ(count(lines, " ** IDG ="), 0);  // no final evaluation and no IDG line
  EXPECT_EQ(count(lines, " ** NK =  1"), 1);
}

}  // namespace
}  // namespace loomkin::optim
