// The constrained test problems (model number 1) and their driver.
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "optim/model_function.h"
#include "optim/test_problem_run.h"
#include "optim/test_problems.h"

namespace loomkin::optim {
namespace {

// One row per test problem. Start values and constraint statuses beyond NALL and NC are left out
// of the table and so are 0, and one pair of bounds serves every parameter of the problem.
struct AlmProblem {
  std::string_view title;
  std::int32_t nall;
  std::array<double, 5> start;
  std::int32_t ibnd;
  double lower, upper;
  std::int32_t nc;
  std::array<std::int32_t, 3> ics;
};

// The order of the rows is tied to the case labels in funalm: problem n takes its sizes and start
// from row n - 1 and its formulas from case n. A row's NC must cover every CC element its case
// writes, since check_arrays relies on it.
constexpr std::array<AlmProblem, kAlmtestProblems> kProblems{{
    {"POWELL TEST EXAMPLE FOR NLC", 5, {-2, 2, 2, -1, -1}, 0, 0, 0, 3, {0, 0, 0}},
    {"AOKI TEST PROBLEM", 2, {1, 1}, 1, 0, 1000, 1, {1}},
    {"WALSH PROBLEM", 3, {1, 4, 2}, 1, 0, 1000, 1, {0}},
    {"ROSEN AND SUZUKI COM. ACM (1965) , CORRECTED", 4, {3, 3, 3, 3}, 1, -100, 1000, 3, {0, 0, 0}},
}};

// The caller's arrays must hold the problem's parameters and constraints:
// the problem would read past XALL and write past CC otherwise.
void check_arrays(const AlmProblem& problem, std::size_t nall, std::size_t nc) {
  if (nall >= static_cast<std::size_t>(problem.nall) && nc >= static_cast<std::size_t>(problem.nc))
    return;
  host::message("FUNALM: TEST PROBLEM " + std::to_string(current_test_problem()) +
                " NEEDS NALL = " + std::to_string(problem.nall) +
                " AND NC = " + std::to_string(problem.nc) + ", NOT NALL = " + std::to_string(nall) +
                " AND NC = " + std::to_string(nc));
  host::stop();
}

}  // namespace

// The problem comes from the current problem number, not from an argument. Both that number and
// the array sizes are checked before the switch touches X or CC. An inequality counts as met when
// its CC is not negative, an equality when it is zero.
void funalm(double& fx, std::span<const double> x, std::span<double> cc) {
  const auto sq = [](double v) { return v * v; };
  check_arrays(
      kProblems[static_cast<std::size_t>(checked_problem_number("FUNALM", kAlmtestProblems) - 1)],
      x.size(), cc.size());
  switch (current_test_problem()) {
    case 1: {
      const double p = x[0] * x[1] * x[2] * x[3] * x[4];
      // The exponential is used only up to p = 80, where it is about 5.5E34; beyond that the
      // product itself is returned. At the start p = -8, so fx is about 3.35E-4 and CC = (-4, 1,
      // -1).
      fx = p <= 80.0 ? std::exp(p) : p;
      cc[0] = 10.0 - (sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) + sq(x[4]));
      cc[1] = 5.0 * x[3] * x[4] - x[1] * x[2];
      cc[2] = -(x[0] * x[0] * x[0] + x[1] * x[1] * x[1] + 1.0);
      return;
    }
    case 2:
      fx = sq(x[0] - 1.0) + sq(x[1] - 1.0);
      // Not negative inside the unit circle. The start (1, 1) has fx = 0, the lowest value
      // possible, but CC = -1, so the minimizer has to give up fx to reach the circle.
      cc[0] = 1.0 - sq(x[0]) - sq(x[1]);
      return;
    case 3:
      fx = x[0] * x[1] * x[2];
      // The start (1, 4, 2) gives 69 - 10 - 16 - 16 = 27. The constraint is an equality, so this
      // positive value is penalized as well.
      cc[0] = 69.0 - 10.0 * sq(x[0]) - sq(x[1]) - 4.0 * sq(x[2]);
      return;
    case 4:
      fx = -sq(x[0]) - sq(x[1]) - 2.0 * sq(x[2]) - sq(x[3]) + 5.0 * x[0] + 5.0 * x[1] +
           21.0 * x[2] - 7.0 * x[3];
      // At the start (3, 3, 3, 3) fx is 27 and CC is (-28, -39, -31), so all three equalities
      // begin far from zero.
      cc[0] = 8.0 - sq(x[0]) - sq(x[1]) - sq(x[2]) - sq(x[3]) - x[0] + x[1] - x[2] + x[3];
      cc[1] = 9.0 - sq(x[0]) - 2.0 * sq(x[1]) - sq(x[2]) - 2.0 * sq(x[3]) + x[0] + x[3];
      cc[2] = 5.0 - 2.0 * sq(x[0]) - sq(x[1]) - sq(x[2]) - 2.0 * x[0] + x[1] + x[3];
      return;
    default:
      return;
  }
}

void inputalm(TestProblem& p, AlminiOptions& o, int unit) {
  const AlmProblem& problem =
      kProblems[static_cast<std::size_t>(checked_problem_number("INPUTALM", kAlmtestProblems) - 1)];
  // Comes first because the bounds loop and the MAXIT line below read p.nall.
  p.begin(problem.nall, problem.nc, problem.start);
  for (std::size_t i = 0; i < static_cast<std::size_t>(p.nall); ++i) {
    p.bnd[i] = problem.lower;
    // BND is stored by columns with leading dimension kMaxPar, so the upper bounds start at that
    // offset whatever NALL is.
    p.bnd[TestProblem::kMaxPar + i] = problem.upper;
  }
  p.ics = problem.ics;

  const double eps = machine_epsilon();
  o.ibnd = problem.ibnd;
  // With a machine epsilon of 2.2E-16, H is about 1.5E-8 and TRUPB, derived from it below, about
  // 1.2E-3.
  o.h = std::sqrt(eps);
  // The single-precision constant is widened, so the tolerance differs slightly from the double
  // 1.0e-7; dropping the suffix would change it.
  o.tol = static_cast<double>(1.0e-7f);
  o.trupb = 10.0 * std::sqrt(o.h);
  o.ihess = 0;
  o.ivar = 1;
  o.ihx = 1;
  o.iqob = 0;
  o.iverb = 3;
  o.inlc = 1;
  o.iscl = 1;
  o.rate = 0.25;
  o.scl = 10.0;
  o.epscc = static_cast<double>(1.0e-4f);
  // Grows with the problem: 100 iterations for five parameters, 40 for two.
  o.maxit = 20 * p.nall;

  write_problem_title(problem.title, unit, "(/,1X,100('*'),/,/,10X,A,/,/)");
  io::write(unit,
            "(10X,'NALL=',I3,'  IBND=',I3,'  IHESS=',I3,'  H=',G10.3,'  TRUPB=',G10.3,"
            "'  TOLERANCE=',G10.3)",
            p.nall, o.ibnd, o.ihess, o.h, o.trupb, o.tol);
  io::write(unit, "(10X,'INITIAL VALUES OF PARAMETERS:',/,(10X,10F8.5))", p.parameters());
  io::write(unit, "(10X,'IT. INDICATORS  ',50I2)", p.indicators());
  if (o.inlc != 0) {
    io::write(unit, "(20X,'***** CONSTRAINTS ACTIVE *****')");
    io::write(unit, "(10X,'CONSTRAINT STATUS: (0=EQUALITY,1=INEQUALITY) ',50I2)", p.statuses());
    io::write(unit, "(10X,'RATE=',F10.5,'  SCL=',F10.5,'  EPSCC=',F10.8)", o.rate, o.scl, o.epscc);
  }
  if (o.iscl == 1) io::write(unit, "(10X,'*** SCALING OF CONSTRAINTS DISABLED ***')");
}

void outputalm(const AlminiResult& r,
               std::span<const double> xall,
               std::span<const double> se,
               std::int32_t ivar,
               std::span<const double> cc,
               int unit) {
  io::write(unit, "(/,10X,33('-'),' FINAL OUTPUT ',33('-'),/)");
  io::write(unit,
            "(10X,'NK=',I3,'  NIT=',I4,'  NFE=',I5,'   PTG=',E18.11,'   FX=',F14.11,'   FC=',"
            "F14.11,/)",
            r.nk, r.nit, r.nfe, r.ptg, r.fx, r.fc);
  io::write(unit, "(10X,'FINAL CC=       ',5F18.11)", cc);
  io::write(unit, "(10X,'FINAL XALL=     ',5F18.11)", xall);
  // IVAR is -1 on return when no covariance matrix was obtained, and the standard errors are then
  // not printed.
  if (ivar > 0) io::write(unit, "(10X,'STANDARD-ERRORS=',5F18.11)", se);
  io::write(unit, "(/,10X,'ITERATIVE PROCESS TERMINATED BECAUSE:   ','(FINAL IDG =',I2,')')",
            r.idg);
  write_termination_line(unit, r.idg, 10);
}

const TestSet& almtest_set() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const TestSet set{
      "ALMTEST.OUT",
      "ALMTEST.PLX",
      kAlmtestProblems,
      funalm,
      inputalm,
      [](const TestProblem& p, const AlminiOptions& o, const TestRun& run, int unit) {
        // Passes IVAR from the options after the run, where almini may have changed it, not the
        // value inputalm set.
        outputalm(run.result, p.parameters(), run.standard_errors(p), o.ivar, run.constraints(p),
                  unit);
      }};
  return set;
}

void almtest() { run_test_set(almtest_set()); }

}  // namespace loomkin::optim
