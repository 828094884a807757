/* Exported routines and data areas of the optim subsystem. */
#ifndef LOOMKIN_OPTIM_H
#define LOOMKIN_OPTIM_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

/* The number of the current optimizer test problem (0 when loaded). */
typedef struct {
  int32_t itst;
} loomkin_tst;
LOOMKIN_API extern loomkin_tst tst_;

/* The augmented-Lagrangian minimizer with its 38 arguments. BND(MAXPAR,2),
   COV(MAXITP,MAXITP), W(MAXITP,16), WC(NC,4). */
LOOMKIN_API void almini_(double* fx,
                         const int32_t* nall,
                         double* xall,
                         int32_t* itp,
                         double* se,
                         const double* bnd,
                         const int32_t* ibnd,
                         int32_t* ihess,
                         int32_t* ivar,
                         const int32_t* ihx,
                         int32_t* iqob,
                         const int32_t* iverb,
                         const int32_t* maxit,
                         const int32_t* iout,
                         const double* h,
                         const double* tol,
                         const double* trupb,
                         int32_t* nit,
                         int32_t* nfe,
                         double* ptg,
                         int32_t* idg,
                         double* cov,
                         const int32_t* maxpar,
                         const int32_t* maxitp,
                         double* w,
                         const int32_t* inlc,
                         const int32_t* nc,
                         const int32_t* iscl,
                         const double* rate,
                         const double* scl,
                         const double* epscc,
                         double* fc,
                         double* fxc,
                         int32_t* nk,
                         double* cc,
                         int32_t* ics,
                         double* wc,
                         const int32_t* ifun);

/* Inverse and log-determinant of the symmetric positive-definite A(1..N,1..N)
   given in its upper triangle, leading dimension M; IERR = -1 when it is not
   positive definite. chlsky_ leaves the Cholesky factor (reciprocal diagonal). */
LOOMKIN_API void invert_(
    double* a, const int32_t* n, const int32_t* m, double* logdet, int32_t* ierr);
LOOMKIN_API void chlsky_(
    double* a, const int32_t* n, const int32_t* m, double* logdet, int32_t* ierr);

/* The optimizer test problems: reports ALMTEST.OUT/.PLX and GEMTEST.OUT/.PLX
   in the current directory. */
LOOMKIN_API void almtest_(void);
LOOMKIN_API void gemtest_(void);

/* Their model functions (model numbers 1 and 2) for problem tst_. */
LOOMKIN_API void funalm_(
    double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc);
LOOMKIN_API void fungem_(
    double* fx, const double* xall, const int32_t* nall, double* cc, const int32_t* nc);

/* Set-up and report of one problem. XALL and ITP hold at least 5 values,
   BND(MAXPAR,2) with MAXPAR >= 5, ICS at least 3. */
LOOMKIN_API void inputalm_(int32_t* nall,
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
                           const int32_t* unit);
LOOMKIN_API void inputgem_(int32_t* nall,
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
                           const int32_t* unit);
LOOMKIN_API void outputalm_(const double* fx,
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
                            const int32_t* unit);
LOOMKIN_API void outputgem_(const double* fx,
                            const int32_t* nall,
                            const double* xall,
                            const double* se,
                            const int32_t* ivar,
                            const int32_t* nit,
                            const int32_t* nfe,
                            const double* ptg,
                            const int32_t* idg,
                            const int32_t* unit);

/* The fitting driver of one analysis of a path model (model number IFUN: 3
   model 3A, 4 model 3B). PNAMES: NALL names of three characters each, one
   after another. Starting values at or beyond the bounds less 2H (or not a
   number) are moved 3H inside with a message on unit IUT; the fit runs with
   bounds, its trace on unit IUP. On return XALL holds the estimates, ITP 0
   for a parameter fixed at a bound, ITPSAV the indicators before the fit,
   U(NALL) the U-scores, NX the parameters still iterated and MSG (62
   characters, blank-padded) the message of IDG. BND(MAXPAR,2),
   COV(MAXITP,MAXITP), W(MAXITP,16), WC(NC,4). */
LOOMKIN_API void almize_(double* fx, const int32_t* nall, const loomkin_char* pnames, double* xall,
                         int32_t* itp, int32_t* itpsav, double* se, double* u, const double* bnd,
                         int32_t* ibnd, int32_t* ihess, int32_t* ivar, const int32_t* ihx,
                         int32_t* iqob, const int32_t* iverb, const int32_t* iut,
                         const int32_t* iup, const double* h, const double* tol,
                         const double* trupb, int32_t* nit, int32_t* nfe, double* ptg,
                         int32_t* idg, double* cov, const int32_t* maxpar, const int32_t* maxitp,
                         double* w, const int32_t* inlc, const int32_t* nc, double* fc,
                         int32_t* nk, double* cc, int32_t* ics, double* wc, int32_t* nx,
                         loomkin_char* msg, const int32_t* ifun);

/* ---- Host access: a copy of the test-problem number ----------------------
   For hosts that cannot read a C global (R's .Fortran). */
LOOMKIN_API void tst_copy_(int32_t* itst);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
