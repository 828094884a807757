// The pieces both test-problem drivers share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "optim/almini.h"
#include "optim/test_problems.h"

namespace loomkin::optim {

// The results of one run in the drivers' arrays.
struct TestRun {
  AlminiResult result;
  std::array<double, TestProblem::kMaxPar> se{};
  std::array<double, TestProblem::kMaxConstraints> cc{};

  std::span<const double> standard_errors(const TestProblem& p) const {
    return std::span(se).first(static_cast<std::size_t>(p.nall));
  }
  std::span<const double> constraints(const TestProblem& p) const {
    return std::span(cc).first(static_cast<std::size_t>(p.nc));
  }
};

// Runs almini on the problem with `model`, MAXPAR = MAXITP = 5 and the trace
// on unit 22.
void solve_test_problem(TestProblem& p, AlminiOptions& options, ModelFunction model, TestRun& run);

// One set of test problems: its report files, its size, its model function
// and its set-up and report routines.
struct TestSet {
  std::string_view report_file;
  std::string_view trace_file;
  std::int32_t count;
  ModelFunction model;
  void (*input)(TestProblem& problem, AlminiOptions& options, int unit);
  void (*output)(const TestProblem& problem,
                 const AlminiOptions& options,
                 const TestRun& run,
                 int unit);
};

// Set-up, fit and report of problem tst_ of the set, on units 21 and 22.
void run_test_problem(const TestSet& set, TestProblem& p, AlminiOptions& options, TestRun& run);

// Opens the set's report files and runs all its problems from problem 1.
void run_test_set(const TestSet& set);

// Prints the title on the console and writes it, blank-padded to 80
// characters, under `format` on `unit`.
void write_problem_title(std::string_view title, int unit, std::string_view format);

// tst_, which must lie in 1..count; `routine` names the set-up in the stop.
std::int32_t checked_problem_number(std::string_view routine, std::int32_t count);

}  // namespace loomkin::optim
