// What both sets of test problems share: the problem number, the machine
// precision, the termination lines and the run of one problem.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/optim.h"
#include "optim/test_problem_run.h"
#include "optim/test_problems.h"

loomkin_tst tst_ = {0};

namespace loomkin::optim {

std::int32_t& current_test_problem() { return tst_.itst; }

// Halves e until adding it to 1 is lost in rounding. With IEEE doubles 1 + 2^-52 still differs
// from 1 and 1 + 2^-53 rounds back to it, so the result is 2^-53, about 1.11e-16, half of
// DBL_EPSILON. volatile makes each sum be stored as a double, so that wider registers cannot
// prolong the loop.
double machine_epsilon() {
  volatile double e = 1.0;
  for (;;) {
    volatile double sum = 1.0 + e;
    if (sum == 1.0) return e;
    e = e / 2.0;
  }
}

void write_termination_line(int unit, std::int32_t idg, std::int32_t last) {
  static constexpr std::array<std::string_view, 11> kLines{
      "(10X,'*** MAXIMUM POSSIBLE ACCURACY REACHED ***')",
      "(10X,'*** SEARCH DIRECTION NOT DOWNHILL ANYMORE ***')",
      "(10X,'*** ACCUMULATION OF ROUNDING ERRORS PREVENTS ','FURTHER PROGRESS ***')",
      "(10X,'*** ALL SIGNIFICANT DIGITS LOST THROUGH ','CANCELLATION IN OPTIMAL CONDITIONING ***')",
      "(10X,'*** SPECIFIED TOLERANCE ON NORMALIZED GRADIENT ','WAS MET ***')",
      "(10X,'*** EXCESSIVE CANCELLATION IN GRADIENT ***')",
      "(10X,'*** MAXIMUM NUMBER OF ITERATIONS REACHED ***')",
      "(10X,'*** EXCESSIVE CANCELLATION IN GRADIENT ','CALCULATION ***')",
      "(10X,'*** NO ITERATED PARAMETERS ***')",
      "(10X,'*** PARAMETER SET TO A BOUND ***')",
      "(10X,'*** UNABLE TO MEET TOLERANCE ON CONSTRAINT ','VIOLATION ***')",
  };
  // The table has entries for 0..10, so last must not exceed 10; a smaller last bars the codes
  // above it.
  if (idg < 0 || idg > last) {
    host::message("INVALID IDG");
    host::stop();
  }
  io::write(unit, kLines[static_cast<std::size_t>(idg)]);
}

}  // namespace loomkin::optim

namespace loomkin::optim {

static_assert(sizeof(loomkin_tst) == 4);

// The spans look into p and run, so what almini writes there outlasts the call, while cov, w and
// wc are lost on return. p.nall must be at most 5 and p.nc at most 3; nc = 2 passes 8 of the 12
// doubles of wc.
void solve_test_problem(TestProblem& p, AlminiOptions& o, ModelFunction model, TestRun& run) {
  constexpr std::int32_t kDim = TestProblem::kMaxPar;
  std::array<double, kDim * kDim> cov{};
  std::array<double, kDim * kWorkColumns> w{};
  std::array<double, 4 * TestProblem::kMaxConstraints> wc{};
  const auto nc = static_cast<std::size_t>(p.nc);
  o.iout = kTestTraceUnit;
  AlminiArrays a;
  a.xall = p.parameters();
  a.itp = p.indicators();
  a.se = std::span(run.se).first(static_cast<std::size_t>(p.nall));
  a.bnd = p.bnd;
  a.maxpar = kDim;
  a.cov = cov;
  a.w = w;
  a.maxitp = kDim;
  a.cc = std::span(run.cc).first(nc);
  a.ics = p.statuses();
  a.wc = std::span(wc).first(4 * nc);
  almini(o, a, run.result, model);
}

void run_test_problem(const TestSet& set, TestProblem& p, AlminiOptions& o, TestRun& run) {
  set.input(p, o, kTestReportUnit);
  solve_test_problem(p, o, set.model, run);
  set.output(p, o, run, kTestReportUnit);
}

void run_test_set(const TestSet& set) {
  io::open(kTestReportUnit, set.report_file, io::OpenStatus::unknown);
  io::open(kTestTraceUnit, set.trace_file, io::OpenStatus::unknown);
  current_test_problem() = 1;
  for (std::int32_t k = 1; k <= set.count; ++k) {
    // Fresh objects for each problem, so no values carry over from the one before.
    TestProblem p;
    AlminiOptions o;
    TestRun run;
    run_test_problem(set, p, o, run);
    // The set-up finds its problem by this number and not by k, so the two must advance together;
    // after a set of 4 problems it is left at 5.
    ++current_test_problem();
  }
}

void write_problem_title(std::string_view title, int unit, std::string_view format) {
  host::dblepr(title, -1, {});
  std::array<char, 80> padded;
  padded.fill(' ');
  // The title may hold at most 80 characters, the size of padded; a title of 30 is followed by 50
  // blanks.
  std::copy(title.begin(), title.end(), padded.begin());
  io::write(unit, format, std::string_view(padded.data(), padded.size()));
}

std::int32_t checked_problem_number(std::string_view routine, std::int32_t count) {
  const std::int32_t k = current_test_problem();
  if (k < 1 || k > count) {
    host::message(std::string(routine) + ": NO TEST PROBLEM OF THIS NUMBER");
    host::stop();
  }
  return k;
}

}  // namespace loomkin::optim
