// The exported routines against the C++ functions behind them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "io/record_io.h"
#include "loomkin/optim.h"
#include "optim/test_problem_run.h"
#include "optim/test_problems.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

TEST(Exports, AlminiThroughItsThirtyEightArgumentsMatchesTheCppCall) {
  auto dir = loomkin::test::scratch_dir();
  io::open(kTestReportUnit, (dir / "report.txt").string(), io::OpenStatus::unknown);
  io::open(kTestTraceUnit, (dir / "trace.txt").string(), io::OpenStatus::unknown);
  // The problem number is a global: neither inputalm_ nor run_test_problem takes it as an
  // argument, so this one setting makes both paths solve the same problem.
  tst_.itst = 2;
  // MAXPAR and MAXITP differ from each other and from NALL = 2, so exchanging two dimensions would
  // misplace entries.
  constexpr int32_t maxpar = 6, maxitp = 5, unit = kTestReportUnit;
  int32_t nall = 0, ibnd = 0, ihess = 0, ivar = 0, ihx = 0, iqob = 0, iverb = 0, maxit = 0;
  int32_t inlc = 0, nc = 0, iscl = 0, nit = 0, nfe = 0, idg = 0, nk = 0;
  double h = 0, tol = 0, trupb = 0, rate = 0, scl = 0, epscc = 0, fx = 0, fc = 0, fxc = 0, ptg = 0;
  std::array<double, 5> xall{}, se{};
  std::array<int32_t, 5> itp{};
  std::array<double, 2 * maxpar> bnd{};
  std::array<int32_t, 3> ics{};
  inputalm_(&nall, xall.data(), itp.data(), bnd.data(), &maxpar, &ibnd, &ihess, &ivar, &ihx, &iqob,
            &iverb, &maxit, &h, &tol, &trupb, &inlc, &nc, &iscl, &rate, &scl, &epscc, ics.data(),
            &unit);
  EXPECT_EQ(nall, 2);
  // BND is stored by columns with MAXPAR rows, so index 6 + 1 is row 2 of column 2, the upper
  // bound of the second parameter.
  EXPECT_EQ(bnd[maxpar + 1], 1000.0);
  std::array<double, maxitp * maxitp> cov{};
  std::array<double, maxitp * 16> w{};
  std::array<double, 3> cc{};
  std::array<double, 12> wc{};
  const int32_t iout = kTestTraceUnit, ifun = 1;
  almini_(&fx, &nall, xall.data(), itp.data(), se.data(), bnd.data(), &ibnd, &ihess, &ivar, &ihx,
          &iqob, &iverb, &maxit, &iout, &h, &tol, &trupb, &nit, &nfe, &ptg, &idg, cov.data(),
          &maxpar, &maxitp, w.data(), &inlc, &nc, &iscl, &rate, &scl, &epscc, &fc, &fxc, &nk,
          cc.data(), ics.data(), wc.data(), &ifun);

  TestProblem p;
  AlminiOptions o;
  TestRun run;
  // Starts from a fresh problem and fresh options, because almini_ has already changed the arrays
  // of the first path. The units stay open until both runs have written to them.
  run_test_problem(almtest_set(), p, o, run);
  io::close(kTestReportUnit);
  io::close(kTestTraceUnit);
  // Compared without a tolerance: both paths must go through the same arithmetic, and a difference
  // in the last bit would mean that an argument arrived differently.
  EXPECT_EQ(fx, run.result.fx);
  EXPECT_EQ(fxc, run.result.fxc);
  EXPECT_EQ(nfe, run.result.nfe);
  EXPECT_EQ(nk, run.result.nk);
  EXPECT_EQ(idg, run.result.idg);
  EXPECT_EQ(xall[0], p.xall[0]);
  EXPECT_EQ(se[1], run.se[1]);
  EXPECT_EQ(ivar, 1);
}

TEST(Exports, InvertAndChlsky) {
  // By columns, the 2 is in the upper triangle and the lower entry is 0. Both routines treat this
  // as the symmetric matrix [4 2; 2 10] with determinant 36.
  std::array<double, 4> a{4.0, 0.0, 2.0, 10.0};
  const int32_t n = 2, m = 2;
  double logdet = 0.0;
  // A value other than 0, so the check proves that the routine sets it.
  int32_t ierr = 5;
  chlsky_(a.data(), &n, &m, &logdet, &ierr);
  EXPECT_EQ(ierr, 0);
  // The factor is [2 1; 0 3], and its diagonal is stored as reciprocals: 1/3 in place of 3.
  EXPECT_DOUBLE_EQ(a[3], 1.0 / 3.0);
  // Filled again because chlsky_ overwrote the matrix with its factor.
  a = {4.0, 0.0, 2.0, 10.0};
  invert_(a.data(), &n, &m, &logdet, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(logdet, std::log(36.0), 1e-14);
  EXPECT_NEAR(a[0], 10.0 / 36.0, 1e-15);
  // The lower entry went in as 0 and comes out as -2/36, so the inverse is written to that
  // triangle too.
  EXPECT_NEAR(a[1], -2.0 / 36.0, 1e-15);
}

}  // namespace
}  // namespace loomkin::optim
