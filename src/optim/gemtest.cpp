// The unconstrained test problems (model number 2) and their driver.
#include <array>
#include <cmath>
#include <string_view>

#include "io/record_io.h"
#include "optim/model_function.h"
#include "optim/test_problem_run.h"
#include "optim/test_problems.h"

namespace loomkin::optim {
namespace {

// Single-precision constants widened to double.
constexpr double single(float v) { return static_cast<double>(v); }

// Entries of start beyond nall are zero-filled: a problem with two parameters lists two values and
// leaves three zeros.
struct GemProblem {
  std::string_view title;
  std::int32_t nall;
  std::array<double, 5> start;
};

// The position is the problem number minus 1, and the cases in fungem must keep the same order.
// The P numbers in the titles do not follow it: the one marked P7 is problem 6.
constexpr std::array<GemProblem, kGemtestProblems> kProblems{{
    {"ROSENBROCK PARABOLIC VALLEY P1", 2, {single(-1.2f), 1}},
    {"FLETCHER HELICAL VALLEY P2", 3, {-1, 0, 0}},
    {"POWELL FUNCTION OF FOUR VARIABLES", 4, {3, -1, 0, 1}},
    {"A SYSTEM NEARLY LINEAR NEAR THE ROOTS P4", 2, {single(0.1f), 2}},
    {"A GAUSSIAN FUNCTION P5", 3, {single(0.4f), 1, 0}},
    {"BOX FUNCTION P7", 3, {0, 20, 20}},
    {"WOOD FUNCTION P8", 4, {-3, -1, -3, -1}},
    {"A VARIATION OF POWELL SECOND FUNCTION P9", 3, {0, 1, 2}},
    {"A VARIABLE DIMENSIONED PROBLEM (HERE WITH N=5) P10",
     5,
     {single(0.1f), single(0.1f), single(0.1f), single(0.1f), single(0.1f)}},
    {"CHEBYQUAD ( USED HERE WITH N=4 )",
     4,
     {single(0.2f), single(0.4f), single(0.6f), single(0.8f)}},
}};

// Rounded to float before widening, so it is about 3.14159274 and departs from pi in the eighth
// digit.
constexpr double kPi = single(3.14159265358979f);

double sq(double v) { return v * v; }

// Zero at (1, 1). The start (-1.2, 1) gives 100 * 0.44^2 + 2.2^2 = 24.2, up to the rounding of
// -1.2.
double rosenbrock(std::span<const double> x) {
  return 100.0 * sq(x[1] - sq(x[0])) + sq(1.0 - x[0]);
}

double helical_valley(std::span<const double> x) {
  const double r = std::sqrt(sq(x[0]) + sq(x[1]));
  // The angle is measured in turns. The preset quarter turn stands when x[0] is 0, where the
  // quotient would divide by zero; a negative x[0] adds half a turn. At the start (-1, 0, 0) theta
  // is 0.5 and r is 1, so the value is 100 * 5^2 = 2500.
  double theta = 0.25;
  if (x[0] > 0.0) theta = std::atan(x[1] / x[0]) / (2.0 * kPi);
  if (x[0] < 0.0) theta = std::atan(x[1] / x[0]) / (2.0 * kPi) + 0.5;
  return sq(x[2]) + 100.0 * sq(r - 1.0) + 100.0 * sq(x[2] - 10.0 * theta);
}

// The start (3, -1, 0, 1) gives 49 + 5 + 1 + 160 = 215.
double powell_four(std::span<const double> x) {
  return sq(x[0] + 10.0 * x[1]) + 5.0 * sq(x[2] - x[3]) + sq(sq(x[1] - 2.0 * x[2])) +
         10.0 * sq(sq(x[0] - x[3]));
}

// Both squares vanish where the unit circle around (2, 0.5) meets the parabola x[1] = x[0]^2 - 1.
double nearly_linear(std::span<const double> x) {
  return sq(sq(x[0] - 2.0) + sq(x[1] - single(0.5f)) - 1.0) + sq(sq(x[0]) - x[1] - 1.0);
}

double gaussian(std::span<const double> x) {
  static constexpr std::array<float, 15> y{0.0009f, 0.0044f, 0.0175f, 0.054f,  0.1295f,
                                           0.242f,  0.3521f, 0.3989f, 0.3521f, 0.242f,
                                           0.1295f, 0.054f,  0.0175f, 0.0044f, 0.0009f};
  double sum = 0.0;
  for (int i = 1; i <= 15; ++i) {
    // t falls from 3.5 to -3.5 in steps of 0.5 and is 0 at i = 8, the peak of the symmetric table
    // y.
    const double t = 4.0 - i / 2.0;
    sum += sq(x[0] * std::exp(-x[1] * sq(t - x[2]) / 2.0) -
              single(y[static_cast<std::size_t>(i - 1)]));
  }
  return sum - single(1.1279328e-8f);
}

// Zero at (1, 10, 1), but also wherever x[0] = x[1] and x[2] = 0, so a run may end at different
// parameters with the same value.
double box(std::span<const double> x) {
  double sum = 0.0;
  for (int i = 1; i <= 10; ++i) {
    const double t = single(0.1f) * i;
    sum +=
        sq(std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t)));
  }
  return sum;
}

// Zero when all four parameters are 1. The start gives 10000 + 16 + 9000 + 16 + 80.8 + 79.2 =
// 19192, up to rounding.
double wood(std::span<const double> x) {
  return 100.0 * sq(x[1] - sq(x[0])) + sq(1.0 - x[0]) + 90.0 * sq(x[3] - sq(x[2])) +
         sq(1.0 - x[2]) + single(10.1f) * (sq(x[1] - 1.0) + sq(x[3] - 1.0)) +
         single(19.8f) * (x[1] - 1.0) * (x[3] - 1.0);
}

// x[1] is a divisor and must not be 0. All three terms vanish at (1, 1, 1), up to the rounding of
// kPi; the start (0, 1, 2) gives about 0.25 + 1 + 0 = 1.25.
double powell_second(std::span<const double> x) {
  return sq(1.0 / (1.0 + sq(x[0] - x[1])) - 1.0) + sq(std::sin(kPi * x[1] * x[2] / 2.0) - 1.0) +
         sq(std::exp(-sq((x[0] + x[2]) / x[1] - 2.0)) - 1.0);
}

double variably_dimensioned(std::span<const double> x) {
  double s = 0.0, squares = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The weights count from 1, so the first parameter has weight 1 and the second sqrt(2). For x
    // = (1, 0, 0, 0, 0) the result is 1 + 1 + 1 = 3.
    s += std::sqrt(static_cast<double>(i + 1)) * x[i];
    squares += sq(x[i]);
  }
  return squares + sq(s) + sq(sq(s));
}

double chebyquad(std::span<const double> x) {
  const auto n = static_cast<int>(x.size());
  double fx = 0.0;
  for (int i = 1; i <= n; ++i) {
    double mean = 0.0;
    for (double xj : x) {
      const double y = 2.0 * xj - 1.0;
      double before = 1.0, value = y;  // T_0, T_1
      // Chebyshev recurrence T_k = 2 y T_(k-1) - T_(k-2), with y mapping [0, 1] onto [-1, 1]. For
      // i = 1 the loop does not run and value stays T_1 = y.
      for (int k = 2; k <= i; ++k) {
        const double next = 2.0 * y * value - before;
        before = value;
        value = next;
      }
      mean += value;
    }
    mean /= n;
    // The exact mean of T_i over the interval: -1/3 for i = 2, -1/15 for i = 4 and 0 for odd i.
    // The divisor cannot be 0, since the smallest even i is 2.
    const double integral = i % 2 == 0 ? -1.0 / (i * i - 1.0) : 0.0;
    fx += sq(mean - integral);
  }
  return fx;
}

}  // namespace

// The problem comes from the shared current number, so that must be set before an evaluation.
// Number 1 has no case of its own and falls to the default, as does a number outside 2 to 10.
void fungem(double& fx, std::span<const double> x, std::span<double>) {
  switch (current_test_problem()) {
    case 2:
      fx = helical_valley(x);
      return;
    case 3:
      fx = powell_four(x);
      return;
    case 4:
      fx = nearly_linear(x);
      return;
    case 5:
      fx = gaussian(x);
      return;
    case 6:
      fx = box(x);
      return;
    case 7:
      fx = wood(x);
      return;
    case 8:
      fx = powell_second(x);
      return;
    case 9:
      fx = variably_dimensioned(x);
      return;
    case 10:
      fx = chebyquad(x);
      return;
    default:
      fx = rosenbrock(x);
      return;
  }
}

void inputgem(TestProblem& p, AlminiOptions& o, int unit) {
  const GemProblem& problem =
      kProblems[static_cast<std::size_t>(checked_problem_number("INPUTGEM", kGemtestProblems) - 1)];
  p.begin(problem.nall, 1, problem.start);
  p.ics.fill(1);

  const double eps = machine_epsilon();
  o.ibnd = 0;
  o.h = std::sqrt(eps);
  // gem compares |PTG| with TOL only once PTG is below 0, so a tolerance of 0 is never met and a
  // run has to end for another reason.
  o.tol = 0.0;
  // With an epsilon near 2.2e-16, H is about 1.5e-8 and TRUPB about 1.2e-4.
  o.trupb = std::sqrt(o.h);
  o.ihess = 0;
  o.ivar = 0;
  o.ihx = 0;
  o.iqob = 0;
  o.iverb = 3;
  o.inlc = 0;
  // Needs p.begin to have set NALL: 40 iterations for two parameters, 100 for five.
  o.maxit = 20 * p.nall;
  // Not used without constraints; set so that nothing is left undefined.
  o.iscl = 1;
  o.rate = 0.25;
  o.scl = 10.0;
  o.epscc = single(1.0e-4f);

  write_problem_title(problem.title, unit, "(/,1X,100('*'),/,/,10X,A)");
  io::write(unit,
            "(/,10X,'NALL=',I3,'  IBND=',I3,'  IHESS=',I3,'  H=',E10.3,'  TRUPB=',E10.3,"
            "'  TOLERANCE=',E10.3)",
            p.nall, o.ibnd, o.ihess, o.h, o.trupb, o.tol);
  io::write(unit, "(/,10X,'INITIAL VALUES OF PARAMETERS:',/,(10X,10F8.5))", p.parameters());
  io::write(unit, "(/,10X,'IT. INDICATORS  ',50I2)", p.indicators());
}

void outputgem(const AlminiResult& r,
               std::span<const double> xall,
               std::span<const double> se,
               std::int32_t ivar,
               int unit) {
  io::write(unit, "(/,10X,33('-'),' FINAL OUTPUT ',33('-'))");
  io::write(unit, "(/,10X,'NIT=',I4,'  NFE=',I5,'  FINAL F=',E18.11,/,35X,'PTG=',E18.11)", r.nit,
            r.nfe, r.fx, r.ptg);
  io::write(unit, "(/,10X,'FINAL XALL=',/,(10X,6E18.11))", xall);
  // SE is read only when IVAR is positive, so its contents do not matter otherwise.
  if (ivar > 0) io::write(unit, "(/,10X,'STANDARD-ERRORS=',/,(10X,6E18.11))", se);
  io::write(unit,
            "(/,10X,'CONVERGENCE STATUS:',/,/,10X,'ITERATIVE PROCESS TERMINATED BECAUSE:   ',"
            "'(FINAL IDG =',I2,')')",
            r.idg);
  write_termination_line(unit, r.idg, 9);
}

// Built on the first call and shared afterwards. The lambda adapts outputgem to the set's common
// report signature; it prints p.parameters() as the final XALL, so the run must have left its
// result in p by then.
const TestSet& gemtest_set() {
  static const TestSet set{
      "GEMTEST.OUT",
      "GEMTEST.PLX",
      kGemtestProblems,
      fungem,
      inputgem,
      [](const TestProblem& p, const AlminiOptions& o, const TestRun& run, int unit) {
        outputgem(run.result, p.parameters(), run.standard_errors(p), o.ivar, unit);
      }};
  return set;
}

void gemtest() { run_test_set(gemtest_set()); }

}  // namespace loomkin::optim
