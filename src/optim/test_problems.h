// The built-in test problems of the optimizer: four constrained problems run
// by almtest (model number 1, funalm) and ten unconstrained ones run by
// gemtest (model number 2, fungem). The current problem is the number in the
// data area tst_.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "optim/almini.h"

namespace loomkin::optim {

// One problem in the drivers' arrays: at most 5 parameters and 3 constraints.
struct TestProblem {
  static constexpr std::int32_t kMaxPar = 5;
  static constexpr std::int32_t kMaxConstraints = 3;
  std::int32_t nall = 0;
  std::int32_t nc = 1;
  std::array<double, kMaxPar> xall{};
  std::array<std::int32_t, kMaxPar> itp{};
  std::array<double, 2 * kMaxPar> bnd{};  // BND(5, 2)
  std::array<std::int32_t, kMaxConstraints> ics{};

  // NALL parameters starting at `start`, all iterated; no bounds yet.
  void begin(std::int32_t parameters,
             std::int32_t constraints,
             const std::array<double, kMaxPar>& start) {
    nall = parameters;
    nc = constraints;
    xall = start;
    itp.fill(0);
    std::fill_n(itp.begin(), nall, 1);
    bnd.fill(0.0);
  }

  std::span<double> parameters() { return std::span(xall).first(static_cast<std::size_t>(nall)); }
  std::span<const double> parameters() const {
    return std::span(xall).first(static_cast<std::size_t>(nall));
  }
  std::span<std::int32_t> indicators() {
    return std::span(itp).first(static_cast<std::size_t>(nall));
  }
  std::span<std::int32_t> statuses() { return std::span(ics).first(static_cast<std::size_t>(nc)); }
};

inline constexpr int kTestReportUnit = 21;
inline constexpr int kTestTraceUnit = 22;
inline constexpr std::int32_t kAlmtestProblems = 4;
inline constexpr std::int32_t kGemtestProblems = 10;

// The number of the current test problem (the data area tst_).
std::int32_t& current_test_problem();

// The first power of two 2^k, k = 0, -1, ..., for which 1 + 2^k == 1.
double machine_epsilon();

// Set-up of problem tst_: fills the problem and the options and writes its
// header on `unit` (the title also on the console).
void inputalm(TestProblem& problem, AlminiOptions& options, int unit);
void inputgem(TestProblem& problem, AlminiOptions& options, int unit);

// The results of one problem on `unit`. Stops on an IDG outside 0..10
// (outputalm) or 0..9 (outputgem).
void outputalm(const AlminiResult& result,
               std::span<const double> xall,
               std::span<const double> se,
               std::int32_t ivar,
               std::span<const double> cc,
               int unit);
void outputgem(const AlminiResult& result,
               std::span<const double> xall,
               std::span<const double> se,
               std::int32_t ivar,
               int unit);

// The drivers: open ALMTEST.OUT/.PLX (GEMTEST.OUT/.PLX) on units 21 and 22
// in the current directory and run the whole set from problem 1.
void almtest();
void gemtest();

struct TestSet;
const TestSet& almtest_set();
const TestSet& gemtest_set();

// Writes the termination line of IDG; stops with "INVALID IDG" beyond `last`.
void write_termination_line(int unit, std::int32_t idg, std::int32_t last);

}  // namespace loomkin::optim
