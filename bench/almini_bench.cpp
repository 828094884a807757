// almini on the Rosen-Suzuki test problem: time per fit, with the function
// evaluations of one fit as a counter.
#include <benchmark/benchmark.h>

#include "io/record_io.h"
#include "optim/model_function.h"
#include "optim/test_problem_run.h"
#include "optim/test_problems.h"

namespace {

using namespace loomkin::optim;

void BM_AlminiRosenSuzuki(benchmark::State& state) {
  // Set-up once: the problem's options with the trace switched off.
  loomkin::io::open(kTestReportUnit, "/dev/null", loomkin::io::OpenStatus::unknown);
  current_test_problem() = 4;
  TestProblem problem;
  AlminiOptions options;
  inputalm(problem, options, kTestReportUnit);
  options.iverb = 0;
  TestRun run;
  for (auto _ : state) {
    TestProblem p = problem;
    AlminiOptions o = options;
    solve_test_problem(p, o, funalm, run);
    benchmark::DoNotOptimize(run.result.fx);
  }
  state.counters["nfe"] = run.result.nfe;
  state.counters["nk"] = run.result.nk;
  loomkin::io::close(kTestReportUnit);
}
BENCHMARK(BM_AlminiRosenSuzuki)->Unit(benchmark::kMicrosecond);

}  // namespace
