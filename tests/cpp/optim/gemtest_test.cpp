// The unconstrained test problems: each run ends at the optimum of the
// problem as written, computed here, with its report lines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loomkin/optim.h"
#include "optim/model_function.h"
#include "optim/optimum_search.h"
#include "optim/test_problem_fixture.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

using test::Vector;

// The Gaussian data as single-precision values.
const std::vector<double> kGaussianY = [] {
  // Widening from float keeps the rounding of each value, up to about 6e-8 of its size. Decimal
  // doubles would move the sum of squares away from the one fungem computes.
  std::vector<double> y;
  for (float v : {0.0009f, 0.0044f, 0.0175f, 0.054f, 0.1295f, 0.242f, 0.3521f, 0.3989f, 0.3521f,
                  0.242f, 0.1295f, 0.054f, 0.0175f, 0.0044f, 0.0009f})
    y.push_back(static_cast<double>(v));
  return y;
}();
const double kGaussianShift = static_cast<double>(1.1279328e-8f);

// Least squares of the Gaussian by Gauss-Newton with the exact Jacobian:
// the minimum of the sum of squares, and its point.
test::KktPoint gaussian_optimum() {
  // Full steps are taken without a line search, so the start has to be close to the solution.
  Vector x{0.4, 1.0, 0.0};
  double sum = 0.0;
  // A fixed number of steps takes the place of a convergence test.
  for (int it = 0; it < 60; ++it) {
    std::vector<Vector> jtj(3, Vector(3, 0.0));
    Vector jtr(3, 0.0);
    sum = 0.0;
    for (int i = 1; i <= 15; ++i) {
      // t runs from 3.5 at i = 1 down to -3.5 at i = 15 in steps of 0.5.
      const double t = 4.0 - i / 2.0, u = t - x[2], e = std::exp(-x[1] * u * u / 2.0);
      const double r = x[0] * e - kGaussianY[static_cast<std::size_t>(i - 1)];
      // Derivatives of x1 exp(-x2 u^2 / 2) by x1, x2 and x3. The last is positive because u falls
      // as x3 grows.
      const double j[3] = {e, -x[0] * e * u * u / 2.0, x[0] * e * x[1] * u};
      for (int a = 0; a < 3; ++a) {
        // The minus sign makes this the right-hand side of J'J d = -J'r, so d can be added to x.
        jtr[static_cast<std::size_t>(a)] -= j[a] * r;
        for (int b = 0; b < 3; ++b)
          jtj[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] += j[a] * j[b];
      }
      sum += r * r;
    }
    const auto d = test::solve(jtj, jtr);
    for (int a = 0; a < 3; ++a) x[static_cast<std::size_t>(a)] += (*d)[static_cast<std::size_t>(a)];
  }
  // The sum was taken before the last step. The two agree once the steps have shrunk to rounding
  // size.
  return {x, sum - kGaussianShift};
}

// The roots of (x1-2)^2 + (x2-0.5)^2 = 1 with x2 = x1^2 - 1, by bisection of
// g(x1) = (x1-2)^2 + (x1^2-1.5)^2 - 1 on the brackets where it changes sign.
std::vector<Vector> nearly_linear_roots() {
  // Putting x2 = a^2 - 1 into the circle leaves one unknown, with x2 - 0.5 = a^2 - 1.5.
  const auto g = [](double a) {
    return (a - 2.0) * (a - 2.0) + (a * a - 1.5) * (a * a - 1.5) - 1.0;
  };
  std::vector<Vector> roots;
  // Steps through -3 to 3 in brackets of 0.01. The two roots, near 1.07 and 1.55, are far enough
  // apart to fall into different brackets.
  for (double a = -3.0; a < 3.0; a += 0.01) {
    double lo = a, hi = a + 0.01;
    if (g(lo) * g(hi) > 0.0) continue;
    // The half kept is the one over which g changes sign. 200 halvings go beyond the resolution of
    // a double, so lo ends at the root to rounding.
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (g(lo) * g(mid) <= 0.0 ? hi : lo) = mid;
    }
    roots.push_back({lo, lo * lo - 1.0});
  }
  return roots;
}

// idg is the termination code the run must report. x is left empty where several points share the
// minimum, and then only the function value is compared.
struct GemCase {
  int tst;
  int idg;
  double f;  // the minimum of the problem as written
  double f_tolerance;
  std::optional<Vector> x;  // the minimiser when it is unique
  double x_tolerance;
};

// GoogleTest finds this by name lookup and uses it to print the parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const GemCase& c, std::ostream* os) { *os << "tst " << c.tst; }

// Problem 3 is the one expected to end with IDG 6, and its point is held to 1e-7 only. Problem 5
// takes its target from the fit above, since its minimum is not zero.
std::vector<GemCase> cases() {
  const test::KktPoint gaussian = gaussian_optimum();
  return {
      {1, 2, 0.0, 1e-20, Vector{1.0, 1.0}, 1e-9},
      {2, 2, 0.0, 1e-20, Vector{1.0, 0.0, 0.0}, 1e-9},
      {3, 6, 0.0, 1e-20, Vector{0.0, 0.0, 0.0, 0.0}, 1e-7},
      {4, 2, 0.0, 1e-20, std::nullopt, 0.0},  // two roots of the system
      {5, 2, gaussian.f, 1e-13, gaussian.x, 1e-6},
      {6, 2, 0.0, 1e-20, std::nullopt, 0.0},  // zero on the line x1 = x2, x3 = 0, and at (1, 10, 1)
      {7, 2, 0.0, 1e-20, Vector{1.0, 1.0, 1.0, 1.0}, 1e-9},
      {8, 2, 0.0, 1e-12, std::nullopt, 0.0},  // zero wherever x1 = x2 = x3 and x2 x3 = 1 + 4k
      {9, 2, 0.0, 1e-20, Vector(5, 0.0), 1e-12},
      {10, 2, 0.0, 1e-20, std::nullopt, 0.0},  // any permutation of the nodes
  };
}

class GemtestProblem : public test::TestProblemFixture, public ::testing::TestWithParam<GemCase> {};

TEST_P(GemtestProblem, EndsAtTheOptimumOfTheProblemAsWritten) {
  const GemCase& c = GetParam();
  open_units();
  // Selects the problem through a reference to global state, so it must be set before the run.
  current_test_problem() = c.tst;
  TestProblem p;
  AlminiOptions o;
  TestRun run;
  run_test_problem(gemtest_set(), p, o, run);
  const auto report = close_units();

  EXPECT_EQ(run.result.idg, c.idg);
  EXPECT_NEAR(run.result.fx, c.f, c.f_tolerance);
  // XALL may be longer than the problem needs; the first NALL entries are its parameters.
  const Vector x(p.xall.begin(), p.xall.begin() + p.nall);
  if (c.x) {
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], (*c.x)[i], c.x_tolerance) << i;
  }
  if (c.tst == 4) {  // the point is one of the roots
    double nearest = 1e30;
    // The run may end at either root, so the distance to the closer one is checked.
    for (const Vector& r : nearly_linear_roots())
      nearest = std::min(nearest, std::hypot(r[0] - x[0], r[1] - x[1]));
    EXPECT_LT(nearest, 1e-9);
  }

  const std::string banner =
      std::string(10, ' ') + std::string(33, '-') + " FINAL OUTPUT " + std::string(33, '-');
  // ASSERT rather than EXPECT for the line searches whose result is used afterwards: a missing
  // line would leave a null pointer or the end iterator to read from.
  ASSERT_NE(test::line_with(report, banner), nullptr);
  const std::string* head = test::line_with(report, "          NIT=");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(test::numbers_after(*head, "NIT=").front(), run.result.nit);
  EXPECT_EQ(test::numbers_after(*head, "NFE=").front(), run.result.nfe);
  EXPECT_NEAR(test::numbers_after(*head, "FINAL F=").front(), run.result.fx,
              1e-10 * std::abs(run.result.fx));  // 11 digits
  auto xall = std::find(report.begin(), report.end(), "          FINAL XALL=");
  ASSERT_NE(xall, report.end());
  // The values stand on the line after the title.
  const auto values = test::numbers_after(xall[1], "");
  ASSERT_EQ(values.size(), x.size());
  // The tolerance is relative because the report prints a limited number of digits. A parameter
  // that is exactly 0 must therefore be printed as 0.
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(values[i], x[i], 1e-10 * std::abs(x[i]));
  EXPECT_EQ(test::line_with(report, "STANDARD-ERRORS="), nullptr);
  const std::string idg_line =
      "          ITERATIVE PROCESS TERMINATED BECAUSE:   (FINAL IDG = " + std::to_string(c.idg) +
      ")";
  EXPECT_NE(test::line_with(report, idg_line), nullptr);
  EXPECT_EQ(report.back().substr(0, 13), "          ***");
}

INSTANTIATE_TEST_SUITE_P(Problems,
                         GemtestProblem,
                         ::testing::ValuesIn(cases()),
                         [](const auto& info) { return "tst" + std::to_string(info.param.tst); });

TEST(Fungem, HelicalValleyOnTheAxisUsesAQuarterTurn) {
  current_test_problem() = 2;
  for (double x2 : {-0.5, 0.5}) {
    // With x1 = 0 the ratio x2/x1 has no value, so the angle needs a case of its own. The expected
    // value uses the same quarter turn, 10 * 0.25 = 2.5, for both signs of x2: 1 + 25 + 225 = 251.
    const std::vector<double> x{0.0, x2, 1.0};
    double fx = 0.0;
    std::vector<double> cc(1);
    fungem(fx, x, cc);
    const double r = std::abs(x2);
    EXPECT_DOUBLE_EQ(fx, 1.0 + 100.0 * (r - 1.0) * (r - 1.0) + 100.0 * (1.0 - 2.5) * (1.0 - 2.5));
  }
}

TEST(Fungem, GaussianIsShiftedByItsSinglePrecisionConstant) {
  current_test_problem() = 5;
  const std::vector<double> x{0.0, 1.0, 0.0};  // every residual is -y
  double fx = 0.0;
  std::vector<double> cc(1);
  fungem(fx, x, cc);
  double sum = 0.0;
  for (double y : kGaussianY) sum += y * y;
  EXPECT_DOUBLE_EQ(fx, sum - kGaussianShift);
}

TEST(Fungem, ChebyquadOfFourAtItsNodesAndOtherNumbersAreRosenbrock) {
  current_test_problem() = 10;
  // T_1..T_4 averaged over 0.1, 0.4, 0.6, 0.9 (y = -0.8, -0.2, 0.2, 0.8)
  const std::vector<double> x{0.1, 0.4, 0.6, 0.9};
  double fx = 0.0;
  std::vector<double> cc(1);
  fungem(fx, x, cc);
  // The nodes lie symmetrically, so the averages of T1 and T3 vanish and those of T2 and T4 need
  // one node of each pair. They come to -0.32 and -0.0752, against targets of -1/3 and -1/15.
  const double t2 = (2 * 0.64 - 1 + 2 * 0.04 - 1) / 2.0,
               t4 = (8 * 0.4096 - 8 * 0.64 + 1 + 8 * 0.0016 - 8 * 0.04 + 1) / 2.0;
  EXPECT_NEAR(fx, (t2 + 1.0 / 3.0) * (t2 + 1.0 / 3.0) + (t4 + 1.0 / 15.0) * (t4 + 1.0 / 15.0),
              1e-15);
  // Numbers on either side of 1 to 10 use the first problem: 100 (0.5 - 0.25)^2 + (1 - 0.5)^2 =
  // 6.5.
  for (int tst : {0, 11}) {
    current_test_problem() = tst;
    fungem(fx, std::vector<double>{0.5, 0.5}, cc);
    EXPECT_DOUBLE_EQ(fx, 100.0 * 0.0625 + 0.25);
  }
}

TEST(Gemtest, CommandWritesBothReportsWithoutStandardErrors) {
  auto dir = loomkin::test::scratch_dir();
  auto run = loomkin::test::run_command(std::string(LOOMKIN_CLI) + " gemtest", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = loomkin::test::read_lines(dir / "GEMTEST.OUT");
  // The row of 100 stars and the final output banner must each occur once for every one of the ten
  // problems.
  int headers = 0, finals = 0;
  for (const auto& l : out) {
    if (l == " " + std::string(100, '*')) ++headers;
    if (l.find(" FINAL OUTPUT ") != std::string::npos) ++finals;
    EXPECT_EQ(l.find("STANDARD-ERRORS"), std::string::npos);
  }
  EXPECT_EQ(headers, 10);
  EXPECT_EQ(finals, 10);
  // Guards the fixed line numbers 3 and 5 used below.
  ASSERT_GT(out.size(), 5u);
  // The title has 30 characters and is padded with blanks to a field of 80.
  EXPECT_EQ(out[3], "          ROSENBROCK PARABOLIC VALLEY P1" + std::string(80 - 30, ' '));
  // rfind with position 0 can only match at the start, so this tests a prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(
      out[5].rfind("          NALL=  2  IBND=  0  IHESS=  0  H= 0.105E-07  TRUPB= 0.103E-03", 0),
      0u)
      << out[5];
  EXPECT_NE(loomkin::test::read_file(dir / "GEMTEST.PLX").find("<> ALMINI <>"), std::string::npos);
}

TEST(Gemtest, SecondRunInTheSameProcessStartsAgainFromProblemOne) {
  auto dir = loomkin::test::scratch_dir();
  // gemtest writes its reports to the current directory. The old one is put back before the
  // checks, so later tests do not run inside the scratch directory.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  gemtest();
  gemtest();
  std::filesystem::current_path(previous);
  // The counter ends one past the last problem. The second call must set it back, or it would
  // begin at 11.
  EXPECT_EQ(tst_.itst, 11);
  io::close(kTestReportUnit);
  io::close(kTestTraceUnit);
  int finals = 0;
  for (const auto& l : loomkin::test::read_lines(dir / "GEMTEST.OUT"))
    if (l.find(" FINAL OUTPUT ") != std::string::npos) ++finals;
  // Ten and not twenty: the second run replaces the report of the first instead of adding to it.
  EXPECT_EQ(finals, 10);
}

}  // namespace
}  // namespace loomkin::optim
