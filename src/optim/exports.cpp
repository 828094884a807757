// The exported routines of the optimizer: thin wrappers over the C++ code.
#include <algorithm>
#include <span>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "linalg/cholesky.h"
#include "loomkin/optim.h"
#include "optim/almini.h"
#include "optim/model_function.h"
#include "optim/test_problems.h"

using namespace loomkin;

namespace {

// A negative count from the caller becomes 0, so the span built from it is empty. A bare cast
// would turn -1 into a huge length.
std::size_t count(std::int32_t n) { return static_cast<std::size_t>(std::max(n, 0)); }

// A matrix argument A(N, N) with leading dimension M: N must not exceed M.
void check_leading_dimension(const char* routine, std::int32_t n, std::int32_t m) {
  // Columns lie M elements apart, so with N above M the rows past M would run into the next
  // column: for M = 2, A(3,1) is the same cell as A(1,2). N equal to M passes.
  if (n > m) {
    host::message(std::string(routine) + ": N EXCEEDS THE LEADING DIMENSION M");
    host::stop();
  }
}

// The arguments both test-problem set-ups fill: XALL and ITP of NALL
// values, BND(MAXPAR, 2) and the options.
struct SetUpArguments {
  // The pointers lead to the caller's own variables, which hand_back overwrites. MAXPAR is held by
  // value because it is only read, as the row count of the caller's BND.
  int32_t* nall;
  double* xall;
  int32_t* itp;
  double* bnd;
  int32_t maxpar;
  int32_t *ibnd, *ihess, *ivar, *ihx, *iqob, *iverb, *maxit;
  double *h, *tol, *trupb;
  int32_t* inlc;
};

// The shared last step of inputalm_ and inputgem_: what the set-up routine put into the local
// problem and options is spread over the caller's separate arguments.
void hand_back(const optim::TestProblem& p,
               const optim::AlminiOptions& o,
               const SetUpArguments& a) {
  // This has to come before the first write. With MAXPAR = 2 and three parameters, bnd[2] would be
  // both the lower limit of entry 3 and the upper limit of entry 1, and the arrays could be
  // overrun.
  if (a.maxpar < p.nall) {
    host::message("INPUT TEST PROBLEM: ARRAY DIMENSION \"MAXPAR\" INADEQUATE");
    host::stop();
  }
  *a.nall = p.nall;
  for (std::int32_t i = 0; i < p.nall; ++i) {
    const auto k = static_cast<std::size_t>(i);
    a.xall[i] = p.xall[k];
    a.itp[i] = p.itp[k];
    a.bnd[i] = p.bnd[k];
    // The second column starts at a different offset on each side: kMaxPar in the problem's array,
    // MAXPAR in the caller's. With MAXPAR = 10, the upper limit of the second parameter (i = 1)
    // goes to bnd[11].
    a.bnd[a.maxpar + i] = p.bnd[optim::TestProblem::kMaxPar + k];
  }
  *a.ibnd = o.ibnd, *a.ihess = o.ihess, *a.ivar = o.ivar, *a.ihx = o.ihx, *a.iqob = o.iqob;
  *a.iverb = o.iverb, *a.maxit = o.maxit, *a.h = o.h, *a.tol = o.tol, *a.trupb = o.trupb;
  *a.inlc = o.inlc;
}

}  // namespace

extern "C" {

// The trailing underscore and the pointer for every argument, sizes included, follow the usual
// Fortran calling convention, so the name and the argument order are part of the interface. The
// leading dimension is checked before the matrix view is built, and the status of the linalg
// routine goes back through IERR.
void invert_(double* a, const int32_t* n, const int32_t* m, double* logdet, int32_t* ierr) {
  host::exported([&] {
    check_leading_dimension("INVERT", *n, *m);
    *ierr = linalg::invert(linalg::Matrix{a, *m}, *n, *logdet);
  });
}

void chlsky_(double* a, const int32_t* n, const int32_t* m, double* logdet, int32_t* ierr) {
  host::exported([&] {
    check_leading_dimension("CHLSKY", *n, *m);
    *ierr = linalg::chlsky(linalg::Matrix{a, *m}, *n, *logdet);
  });
}

void almtest_(void) {
  host::exported([] { optim::almtest(); });
}

void gemtest_(void) {
  host::exported([] { optim::gemtest(); });
}

// FX is bound by reference, so the model writes straight into the caller's variable. XALL and CC
// become spans of NALL and NC elements.
void funalm_(double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc) {
  host::exported([&] { optim::funalm(*fx, {xall, count(*nall)}, {cc, count(*nc)}); });
}

void fungem_(double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc) {
  // The problem evaluated is not an argument: fungem takes it from current_test_problem(). CC is
  // accepted to fit the common model signature, but fungem leaves it untouched.
  host::exported([&] { optim::fungem(*fx, {xall, count(*nall)}, {cc, count(*nc)}); });
}

void inputalm_(int32_t* nall,
               double* xall,
               int32_t* itp,
               double* bnd,
               const int32_t* maxpar,
               int32_t* ibnd,
               int32_t* ihess,
               int32_t* ivar,
               int32_t* ihx,
               int32_t* iqob,
               int32_t* iverb,
               int32_t* maxit,
               double* h,
               double* tol,
               double* trupb,
               int32_t* inlc,
               int32_t* nc,
               int32_t* iscl,
               double* rate,
               double* scl,
               double* epscc,
               int32_t* ics,
               const int32_t* unit) {
  host::exported([&] {
    optim::TestProblem p;
    optim::AlminiOptions o;
    optim::inputalm(p, o, *unit);
    // The size check sits in hand_back, so the call comes before the constraint outputs are
    // written. ICS has no size argument of its own: the caller must provide room for p.nc values.
    hand_back(p, o,
              {nall, xall, itp, bnd, *maxpar, ibnd, ihess, ivar, ihx, iqob, iverb, maxit, h, tol,
               trupb, inlc});
    std::copy_n(p.ics.begin(), p.nc, ics);
    *nc = p.nc, *iscl = o.iscl, *rate = o.rate, *scl = o.scl, *epscc = o.epscc;
  });
}

// Unlike inputalm_, this hands back no constraint outputs: the values inputgem sets for ICS, ISCL,
// RATE, SCL and EPSCC end with the local objects.
void inputgem_(int32_t* nall,
               double* xall,
               int32_t* itp,
               double* bnd,
               const int32_t* maxpar,
               int32_t* ibnd,
               int32_t* ihess,
               int32_t* ivar,
               int32_t* ihx,
               int32_t* iqob,
               int32_t* iverb,
               int32_t* maxit,
               double* h,
               double* tol,
               double* trupb,
               int32_t* inlc,
               const int32_t* unit) {
  host::exported([&] {
    optim::TestProblem p;
    optim::AlminiOptions o;
    optim::inputgem(p, o, *unit);
    hand_back(p, o,
              {nall, xall, itp, bnd, *maxpar, ibnd, ihess, ivar, ihx, iqob, iverb, maxit, h, tol,
               trupb, inlc});
  });
}

void outputalm_(const double* fx,
                const double* fc,
                const int32_t* nall,
                const double* xall,
                const double* se,
                const int32_t* ivar,
                const int32_t* nk,
                const int32_t* nit,
                const int32_t* nfe,
                const double* ptg,
                const int32_t* idg,
                const int32_t* nc,
                const double* cc,
                const int32_t* unit) {
  host::exported([&] {
    optim::AlminiResult r;
    // The report routine takes a result object, so one is rebuilt from the scalars the caller
    // kept. Members not assigned here keep their defaults.
    r.fx = *fx, r.fc = *fc, r.nk = *nk, r.nit = *nit, r.nfe = *nfe, r.ptg = *ptg, r.idg = *idg;
    optim::outputalm(r, {xall, count(*nall)}, {se, count(*nall)}, *ivar, {cc, count(*nc)}, *unit);
  });
}

void outputgem_(const double* fx,
                const int32_t* nall,
                const double* xall,
                const double* se,
                const int32_t* ivar,
                const int32_t* nit,
                const int32_t* nfe,
                const double* ptg,
                const int32_t* idg,
                const int32_t* unit) {
  host::exported([&] {
    optim::AlminiResult r;
    // FC and NK have no argument here and keep their defaults. That does not show in the output,
    // because outputgem reads just the five members set on this line.
    r.fx = *fx, r.nit = *nit, r.nfe = *nfe, r.ptg = *ptg, r.idg = *idg;
    optim::outputgem(r, {xall, count(*nall)}, {se, count(*nall)}, *ivar, *unit);
  });
}

}  // extern "C"
