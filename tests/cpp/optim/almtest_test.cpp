// The constrained test problems: each as written, its optimum computed here
// independently, and the run ending there with its report lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/stop.h"
#include "loomkin/optim.h"
#include "optim/model_function.h"
#include "optim/optimum_search.h"
#include "optim/test_problem_fixture.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

using test::Function;
using test::Vector;

double sq(double v) { return v * v; }

// The problems as written: objective and constraints CC (>= 0, or = 0).
struct Written {
  // The functions repeat the problems by hand, so funalm is compared with a second statement of
  // them and not with itself.
  Function f;
  std::vector<Function> c;
};

// Returns the problem for numbers 1 to 3 and problem 4 for any other number, so callers must pass
// a valid one.
Written written(int tst) {
  switch (tst) {
    case 1:
      return {[](const Vector& x) {
                const double p = x[0] * x[1] * x[2] * x[3] * x[4];
                // Above 80 the product itself replaces its exponential: 54 gives exp(54), 162
                // gives 162.
                return p <= 80.0 ? std::exp(p) : p;
              },
              {[](const Vector& x) {
                 return 10.0 - (sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) + sq(x[4]));
               },
               [](const Vector& x) { return 5.0 * x[3] * x[4] - x[1] * x[2]; },
               [](const Vector& x) { return -(x[0] * x[0] * x[0] + x[1] * x[1] * x[1] + 1.0); }}};
    case 2:
      return {[](const Vector& x) { return sq(x[0] - 1.0) + sq(x[1] - 1.0); },
              {[](const Vector& x) { return 1.0 - sq(x[0]) - sq(x[1]); }}};
    case 3:
      return {[](const Vector& x) { return x[0] * x[1] * x[2]; },
              {[](const Vector& x) { return 69.0 - 10.0 * sq(x[0]) - sq(x[1]) - 4.0 * sq(x[2]); }}};
    // At (0, 1, 2, -1) all three constraints are 0 and the objective is -1 - 8 - 1 + 5 + 42 + 7 =
    // 44, a quick check for changes to the signs.
    default:
      return {[](const Vector& x) {
                return -sq(x[0]) - sq(x[1]) - 2.0 * sq(x[2]) - sq(x[3]) + 5.0 * x[0] + 5.0 * x[1] +
                       21.0 * x[2] - 7.0 * x[3];
              },
              {[](const Vector& x) {
                 return 8.0 - sq(x[0]) - sq(x[1]) - sq(x[2]) - sq(x[3]) - x[0] + x[1] - x[2] + x[3];
               },
               [](const Vector& x) {
                 return 9.0 - sq(x[0]) - 2.0 * sq(x[1]) - sq(x[2]) - 2.0 * sq(x[3]) + x[0] + x[3];
               },
               [](const Vector& x) {
                 return 5.0 - 2.0 * sq(x[0]) - sq(x[1]) - sq(x[2]) - 2.0 * x[0] + x[1] + x[3];
               }}};
  }
}

// The number of parameters of each problem as written.
int written_nall(int tst) { return tst == 1 ? 5 : tst == 2 ? 2 : tst == 3 ? 3 : 4; }

// f is known for each problem, x is left empty where several points share the lowest value, and
// then the test compares f alone.
struct Optimum {
  double f;
  std::optional<Vector> x;  // when the minimiser is unique
};

Optimum independent_optimum(int tst) {
  switch (tst) {
    case 1: {  // three equalities: the lowest stationary point on the manifold
      // (x4, x5) -> (-x4, -x5) maps minimisers onto minimisers: not unique.
      const Written w = written(1);
      // The first equality puts the point on a sphere of radius sqrt(10), about 3.162, so the box
      // from -3.2 to 3.2 holds every feasible point.
      auto best = test::KktSearch(w.f, w.c).lowest(5, -3.2, 3.2, 3);
      return {best.value().f, std::nullopt};
    }
    case 2:  // the point of the unit disc nearest to (1, 1)
      // The distance from (1, 1) to the circle is sqrt(2) - 1, whose square is 3 - 2 sqrt(2),
      // about 0.1716.
      return {3.0 - 2.0 * std::sqrt(2.0), Vector{std::sqrt(0.5), std::sqrt(0.5)}};
    case 3:  // a product of non-negative values on the ellipsoid: 0 wherever one is 0
      return {0.0, std::nullopt};
    default: {  // three equalities in four unknowns: the lowest point of a curve
      const Written w = written(4);
      // Completing the squares in the first constraint gives a sphere of radius 3 around (-0.5,
      // 0.5, -0.5, 0.5), so no coordinate leaves -3.5 to 3.5.
      auto best = test::KktSearch(w.f, w.c).lowest(4, -3.5, 3.5, 4);
      return {best.value().f, best.value().x};
    }
  }
}

// x_tolerance has no effect where the optimum has no unique point; such cases carry 0.0.
struct AlmCase {
  int tst;
  int idg;
  double f_tolerance;
  double x_tolerance;
  std::vector<double> se;  // expected standard errors, empty when none are obtained
};

// GoogleTest finds this by its name and argument types and prints the problem number for a failing
// case.
void PrintTo(const AlmCase& c, std::ostream* os) { *os << "tst " << c.tst; }

class AlmtestProblem : public test::TestProblemFixture, public ::testing::TestWithParam<AlmCase> {};

TEST_P(AlmtestProblem, EndsAtTheOptimumOfTheProblemAsWritten) {
  const AlmCase& c = GetParam();
  const Optimum optimum = independent_optimum(c.tst);
  open_units();
  // funalm reads the problem number from this global state, so it has to be set before the run.
  current_test_problem() = c.tst;
  TestProblem p;
  AlminiOptions o;
  TestRun run;
  run_test_problem(almtest_set(), p, o, run);
  // The report is read after the run, when the units are closed and the output is complete.
  const auto report = close_units();

  EXPECT_EQ(run.result.idg, c.idg);
  EXPECT_NEAR(run.result.fx, optimum.f, c.f_tolerance);
  const Written w = written(c.tst);
  const Vector x(p.xall.begin(), p.xall.begin() + p.nall);
  // Ties the reported value to the reported point: evaluating the problem at the final x must give
  // fx again, apart from rounding in the last places.
  EXPECT_DOUBLE_EQ(w.f(x), run.result.fx);
  for (std::size_t j = 0; j < w.c.size(); ++j) {
    const double cc = w.c[j](x);
    EXPECT_DOUBLE_EQ(cc, run.cc[j]);
    // An ics of 0 marks an equality, which may miss by epscc on either side. An inequality may
    // fall below 0 by epscc but may be positive by any amount.
    if (p.ics[j] == 0) {
      EXPECT_LE(std::abs(cc), o.epscc) << j;  // an equality
    } else {
      EXPECT_GE(cc, -o.epscc) << j;
    }
  }
  if (optimum.x) {
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(x[i], (*optimum.x)[i], c.x_tolerance) << i;
  }
  if (c.tst >= 2) {  // bounds 0 or -100 to 1000
    for (double v : x) EXPECT_GE(v, c.tst == 4 ? -100.0 : 0.0);
  }
  // A case lists standard errors exactly when the run still reports them as obtained. An ASSERT,
  // because the loop below would otherwise compare values that do not belong together.
  ASSERT_EQ(o.ivar > 0, !c.se.empty());
  for (std::size_t i = 0; i < c.se.size(); ++i) EXPECT_NEAR(run.se[i], c.se[i], 1e-3) << i;

  // The report: banner, numbers read back, termination lines.
  const std::string banner =
      std::string(10, ' ') + std::string(33, '-') + " FINAL OUTPUT " + std::string(33, '-');
  ASSERT_NE(test::line_with(report, banner), nullptr);
  const std::string* head = test::line_with(report, "          NK=");
  ASSERT_NE(head, nullptr);
  // The numbers are parsed back from the text, so a changed width or precision shows up here even
  // if the run is right.
  EXPECT_EQ(test::numbers_after(*head, "NK=").front(), run.result.nk);
  EXPECT_NEAR(test::numbers_after(*head, "FX=").front(), run.result.fx, 1e-10);
  const auto cc_line = test::numbers_after(*test::line_with(report, "FINAL CC="), "FINAL CC=");
  // One number per constraint; a value that ran into its neighbour or was lost would change the
  // count.
  ASSERT_EQ(cc_line.size(), static_cast<std::size_t>(p.nc));
  const auto x_line = test::numbers_after(*test::line_with(report, "FINAL XALL="), "FINAL XALL=");
  ASSERT_EQ(x_line.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x_line[i], x[i], 1e-11);
  EXPECT_EQ(test::line_with(report, "STANDARD-ERRORS=") != nullptr, o.ivar > 0);
  // The code is printed in two columns, so a single digit gets a blank in front: 4 appears as \"
  // 4\".
  const std::string idg_line = "          ITERATIVE PROCESS TERMINATED BECAUSE:   (FINAL IDG =" +
                               std::string(c.idg < 10 ? " " : "") + std::to_string(c.idg) + ")";
  const std::string* last = test::line_with(report, idg_line);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(report.back().substr(0, 13), "          ***");
}

// Problem 1 is expected to end with idg 0 and the others with 4. Standard errors exist for problem
// 2 alone: its objective has the Hessian 2 I, hence sqrt(1/2) for both parameters.
INSTANTIATE_TEST_SUITE_P(Problems,
                         AlmtestProblem,
                         ::testing::Values(AlmCase{1, 0, 1e-4, 0.0, {}},
                                           AlmCase{
                                               2, 4, 1e-4, 1e-4, {std::sqrt(0.5), std::sqrt(0.5)}},
                                           AlmCase{3, 4, 1e-9, 0.0, {}},
                                           AlmCase{4, 4, 1e-3, 1e-4, {}}),
                         [](const auto& info) { return "tst" + std::to_string(info.param.tst); });

TEST(Funalm, ComputesTheProblemsAsWritten) {
  // Five coordinates serve all problems, which take as many as they need from the front. Both
  // products (about 0.21 and -0.66) lie below 80, so problem 1 takes its exponential branch here;
  // the other has its own test.
  const std::vector<Vector> points{{0.3, -1.2, 2.1, 0.7, -0.4}, {1.5, 0.2, -0.8, 2.5, 1.1}};
  for (int tst = 1; tst <= 4; ++tst) {
    current_test_problem() = tst;
    const Written w = written(tst);
    for (const Vector& v : points) {
      const Vector x(v.begin(), v.begin() + written_nall(tst));
      double fx = 0.0;
      std::vector<double> cc(w.c.size());
      funalm(fx, x, cc);
      EXPECT_DOUBLE_EQ(fx, w.f(x)) << tst;
      for (std::size_t j = 0; j < cc.size(); ++j) EXPECT_DOUBLE_EQ(cc[j], w.c[j](x)) << tst;
    }
  }
}

// The problem's own counts, not the caller's, decide what is read and
// written: arrays too short for the problem stop the run instead.
TEST(Funalm, ArraysShorterThanTheProblemStopTheRun) {
  // Each row is short in one count: {4, 4, 1} offers one constraint of three, {1, 4, 3} four
  // parameters of five.
  const struct {
    int tst;
    std::size_t nall, nc;
  } cases[] = {{4, 4, 1}, {4, 4, 2}, {1, 4, 3}, {1, 5, 2}, {2, 1, 1}, {3, 3, 0}};
  for (const auto& c : cases) {
    current_test_problem() = c.tst;
    // -7 marks the outputs, so the checks below can tell that the stop came before the first
    // write.
    std::vector<double> x(c.nall, 0.5), cc(c.nc, -7.0);
    double fx = -7.0;
    std::string reason = "(none)";
    try {
      funalm(fx, x, cc);
    } catch (const host::Stop& stop) {
      reason = stop.what();
    }
    const Written w = written(c.tst);
    EXPECT_EQ(reason, "FUNALM: TEST PROBLEM " + std::to_string(c.tst) +
                          " NEEDS NALL = " + std::to_string(written_nall(c.tst)) + " AND NC = " +
                          std::to_string(w.c.size()) + ", NOT NALL = " + std::to_string(c.nall) +
                          " AND NC = " + std::to_string(c.nc));
    EXPECT_EQ(fx, -7.0);
    for (double v : cc) EXPECT_EQ(v, -7.0);
  }
  // A number outside 1 to 4 must stop even though the arrays are large enough for any of the
  // problems.
  current_test_problem() = 9;
  double fx = 0.0;
  std::vector<double> x(5), cc(3);
  EXPECT_THROW(funalm(fx, x, cc), host::Stop);
}

// Problem 4 through the optimizer's exported entry with NC = 1.
void almini_problem_4_with_one_constraint() {
  // The exported entry takes pointers without array lengths, so nothing but the counts passed
  // along tells the callee how long the arrays are.
  tst_.itst = 4;
  constexpr int32_t maxpar = 4, maxitp = 4;
  int32_t nall = 4, ibnd = 0, ihess = 0, ivar = 0, ihx = 0, iqob = 0, iverb = 0, maxit = 5;
  // nc = 1 agrees with the one-element cc below but not with the three constraints of problem 4.
  int32_t inlc = 1, nc = 1, iscl = 1, nit = 0, nfe = 0, idg = 0, nk = 0;
  const int32_t iout = 6, ifun = 1;
  double h = 1e-4, tol = 1e-6, trupb = 0.1, rate = 0.25, scl = 10, epscc = 1e-4;
  double fx = 0, fc = 0, fxc = 0, ptg = 0;
  std::array<double, 4> xall{1, 1, 1, 1}, se{};
  std::array<int32_t, 4> itp{1, 1, 1, 1};
  std::array<double, 2 * maxpar> bnd{};
  std::array<int32_t, 1> ics{0};
  std::array<double, maxitp * maxitp> cov{};
  std::array<double, maxitp * 16> w{};
  std::array<double, 1> cc{};
  std::array<double, 4> wc{};
  almini_(&fx, &nall, xall.data(), itp.data(), se.data(), bnd.data(), &ibnd, &ihess, &ivar, &ihx,
          &iqob, &iverb, &maxit, &iout, &h, &tol, &trupb, &nit, &nfe, &ptg, &idg, cov.data(),
          &maxpar, &maxitp, w.data(), &inlc, &nc, &iscl, &rate, &scl, &epscc, &fc, &fxc, &nk,
          cc.data(), ics.data(), wc.data(), &ifun);
}

// It stops (status 1) before three constraints are written into the
// one-element CC.
TEST(Funalm, AlminiWithTooFewConstraintsStops) {
  // The stop ends the process, so the call runs in a child; this style starts the test program
  // anew for it instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If the call returned, exit(0) would end the child with status 0 and the test would fail.
  EXPECT_EXIT(
      {
        almini_problem_4_with_one_constraint();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(Funalm, LargeProductIsTakenAsItIs) {
  current_test_problem() = 1;
  // 3 * 3 * 3 * 2 * 1 = 54 is below the limit of 80 and is exponentiated; 3 * 3 * 3 * 3 * 2 = 162
  // is above it.
  const std::vector<double> x{3.0, 3.0, 3.0, 2.0, 1.0};  // product 54 ... and 162 below
  const std::vector<double> big{3.0, 3.0, 3.0, 3.0, 2.0};
  double fx = 0.0;
  std::vector<double> cc(3);
  funalm(fx, x, cc);
  EXPECT_DOUBLE_EQ(fx, std::exp(54.0));
  funalm(fx, big, cc);
  EXPECT_DOUBLE_EQ(fx, 162.0);
}

TEST(Almtest, CommandWritesBothReports) {
  auto dir = loomkin::test::scratch_dir();
  auto run = loomkin::test::run_command(std::string(LOOMKIN_CLI) + " almtest", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = loomkin::test::read_lines(dir / "ALMTEST.OUT");
  int headers = 0, finals = 0;
  for (const auto& l : out) {
    // A blank and 100 asterisks head the section of a problem, so four problems give four headers
    // and four final blocks.
    if (l == " " + std::string(100, '*')) ++headers;
    if (l.find(" FINAL OUTPUT ") != std::string::npos) ++finals;
  }
  EXPECT_EQ(headers, 4);
  EXPECT_EQ(finals, 4);
  // Guards the access to out[3].
  ASSERT_GT(out.size(), 3u);
  // The title has 27 characters and is padded with blanks to a field of 80.
  EXPECT_EQ(out[3], "          POWELL TEST EXAMPLE FOR NLC" + std::string(80 - 27, ' '));
  const auto plx = loomkin::test::read_file(dir / "ALMTEST.PLX");
  EXPECT_NE(plx.find("<> ALMINI <>"), std::string::npos);
  EXPECT_NE(run.out.find("ROSEN AND SUZUKI COM. ACM (1965) , CORRECTED"), std::string::npos);
  auto help = loomkin::test::run_command(std::string(LOOMKIN_CLI) + " almtest --help", dir);
  EXPECT_EQ(help.status, 0);
  auto bad = loomkin::test::run_command(std::string(LOOMKIN_CLI) + " almtest extra", dir);
  // A surplus argument is reported as a usage error with status 2, distinct from the status 1 of a
  // stopped run.
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace loomkin::optim
