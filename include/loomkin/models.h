/* Exported routines and data areas of the models subsystem. */
#ifndef LOOMKIN_MODELS_H
#define LOOMKIN_MODELS_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

/* ---- Family statistics, default estimates and the shared model areas ----- */

/* The correlations of the six family variables, cordat(i, j) = r[j - 1][i - 1]
   (column-major, leading dimension 6): the approximate correlations of the
   family summary, then the model's correlations after each evaluation. */
typedef struct loomkin_cordat {
  double r[6][6];
} loomkin_cordat;
extern LOOMKIN_API loomkin_cordat cordat_;

/* Families whose covariance matrix was not positive definite in the latest
   likelihood evaluation. */
typedef struct loomkin_posdef {
  int32_t count;
} loomkin_posdef;
extern LOOMKIN_API loomkin_posdef posdef_;

/* The goodness-of-fit report: switch (0 off, 1 on) and the prolix unit. */
typedef struct loomkin_gof {
  int32_t on;
  int32_t unit;
} loomkin_gof;
extern LOOMKIN_API loomkin_gof gof_;

/* Family summary on the terse unit IUT and the default estimates PDEF of
   model 3A (NALL = 30: means, variances, correlations) or model 3B
   (NALL = 26: the last twelve entries, means and variances); IUP is recorded
   as the goodness-of-fit unit. */
LOOMKIN_API void defalt3a_(const int32_t* nall, double* pdef, const int32_t* iut,
                           const int32_t* iup);
LOOMKIN_API void defalt3b_(const int32_t* nall, double* pdef, const int32_t* iut,
                           const int32_t* iup);

/* Means, variances, counts, intraclass, family-mean and paired correlations
   of NV variables stored per family: R(LDR, NV) and N(LDR, NV) receive the
   correlations and their sample sizes; NFV(LDN, MAXFAM) and X as in the
   family data area. ISTD = 1 standardizes X in place. */
LOOMKIN_API void merlin_(const int32_t* nv, double* xmean, double* xvar, int32_t* nobs,
                         int32_t* maxf, double* r, int32_t* n, const int32_t* ldr,
                         const int32_t* istd, const int32_t* nfam, const int32_t* nfv, float* x,
                         const int32_t* ldn, const int32_t* maxfam);

/* ---- end of the family statistics block ---------------------------------- */

/* ---- Family likelihood of models 3A and 3B, path model 3B --------------- */

/* Model 3B's path parameters and the quantities derived from them, written
   by rhinit: the fourteen paths H C Y Z M U P FF FM B I V J W with the
   constant 1 between B and I and the fixed scale factors 0, 1, 1, 0 after
   them; then the adult paths HA = Z*H, CA = Y*C, IA = V*I, JA = W*J, the
   spouse term S, the genotype-environment correlation R, KC = CA + HA*R and
   KG = HA + CA*R. */
typedef struct loomkin_parms {
  double h, c, y, z, m, u, p, ff, fm, b;
  double one;
  double i, v, j, w;
  double scale[4];
  double ha, ca, ia, ja, s, r, kc, kg;
} loomkin_parms;
extern LOOMKIN_API loomkin_parms parms_;

/* The model functions of the optimizer (model numbers 3 and 4): FX = -ln L
   of the families of famdat_ (without the constant) for the parameters
   XALL(1..NALL), NALL = 30 for model 3A and 26 for model 3B; cordat_ and
   posdef_ are set, and the goodness-of-fit table is written while gof_ is on.
   fun3a sets CC(1..NC) = 0; fun3b sets CC(1..10) to the constraint values
   (NC >= 10) and any further CC to 0. */
LOOMKIN_API void fun3a_(double* fx, const double* xall, const int32_t* nall, double* cc,
                        const int32_t* nc);
LOOMKIN_API void fun3b_(double* fx, const double* xall, const int32_t* nall, double* cc,
                        const int32_t* nc);

/* How the model functions add up -ln L over the families: ISUM = 0 (the
   default) from the families grouped by count vector (their means and
   scatter matrices), ISUM = 1 family by family in storage order, the sum of
   the first versions of the program to the last bit. The two agree to
   rounding (relative 1e-12); the optimizer's finite differences can carry
   that into the last printed digits. Another ISUM stops the run. */
LOOMKIN_API void famsum_(const int32_t* isum);

/* The model functions with their gradients, for minimizers that use
   derivatives: FX, CC, cordat_, posdef_ (and parms_ for model 3B) as
   fun3a_/fun3b_ set them, without the goodness-of-fit table;
   GX(1..NALL) = dFX/dXALL for every parameter, iterated or not;
   CJAC(NC, NALL) = dCC(i)/dXALL(j) (all 0 for model 3A). Where a family's
   covariance matrix is not positive definite FX is the eigenvalue fallback's
   value and GX its gradient; such a point is no likelihood. */
LOOMKIN_API void fun3ag_(double* fx, const double* xall, const int32_t* nall, double* gx,
                         double* cc, const int32_t* nc, double* cjac);
LOOMKIN_API void fun3bg_(double* fx, const double* xall, const int32_t* nall, double* gx,
                         double* cc, const int32_t* nc, double* cjac);

/* Goodness of fit, both only while gof_ is on: SUM = sum of all N x N
   elements of the symmetric S(LDS, N) (upper triangle read), else 0; the
   line of family IFAM (the first one starts a new page with the heading) on
   unit IUNIT with the quadratic form Q, the deviations D(N) and SUM. */
LOOMKIN_API void optsum_(const int32_t* n, const double* s, const int32_t* lds, double* sum);
LOOMKIN_API void optout_(const int32_t* iunit, const int32_t* ifam, const int32_t* n,
                         const double* q, const double* d, const double* sum);

/* Stores the path parameters XALL(1..14) in parms_ with the derived
   quantities; NPP = 14. */
LOOMKIN_API void rhinit_(const double* xall, int32_t* npp);
/* RHO = expected correlation of equation EQNO (ten times the equation code
   plus the generation digit, 0 children, 1 adults) at the latest rhinit; X is
   not used. Stops on an equation number outside the table. */
LOOMKIN_API void rhoexp_(double* rho, const int32_t* eqno, const double* x);
/* CC(1..10) = the constraint values at the latest rhinit. */
LOOMKIN_API void constr_(double* cc);

/* Symmetric positive-definite inverse: A(LDA, N), upper triangle read and
   left unchanged; AINV(LDA, N) the inverse in both triangles and LOGDET its
   log-determinant, IERR = 0; when A is not positive definite IERR != 0 and
   AINV, LOGDET come from the eigenvalues (V(LDA, N), E(N) work space) with
   each one replaced by max(|e|, 1.0E-7). */
LOOMKIN_API void pdinv_(const double* a, const int32_t* n, const int32_t* lda, double* ainv,
                        double* v, double* e, double* logdet, int32_t* ierr);
/* Eigenvalues E(N) and eigenvectors V(LDA, N) (columns) of the symmetric
   matrix in the upper triangle of A(LDA, N); A keeps its upper triangle and
   gets its mirror below. ISORT = 1 sorts by decreasing magnitude and sets
   COND = |E(1)/E(N)| (0 when E(N) = 0); COND = 1 when N < 2. */
LOOMKIN_API void jacobi_(double* a, const int32_t* n, const int32_t* lda, const int32_t* isort,
                         double* v, double* e, double* cond);

/* ---- end of the family likelihood block ---------------------------------- */

/* ---- Result report of model 3A ------------------------------------------ */

/* The report of a fitted model 3A analysis on the terse unit IUT: the
   warning about non-positive-definite family matrices, the covariance matrix
   COV(LDC, .) of the iterated parameters (IVAR = 1), the CPU time, IDG with
   its message MSG (62 characters), then the summary line and the parameter
   table; ESS(NALL) receives the effective sample sizes. ITPSAV holds the
   indicators before the fit: a parameter with ITPSAV 1 and ITP 0 was fixed
   at a bound by the optimizer and is listed "(AT BOUND)". The closing
   evaluation at the estimates writes the goodness-of-fit table on the
   prolix unit and sets FX. NALL = 30; PNAMES as for almize_. */
LOOMKIN_API void output3a_(const int32_t* nall, const loomkin_char* pnames, double* xall,
                           const int32_t* itp, const double* se, const double* u, double* ess,
                           const double* cov, const int32_t* ldc, const int32_t* nc, double* cc,
                           const int32_t* ivar, const int32_t* iut, const int32_t* nit,
                           const int32_t* nfe, const double* ptg, const int32_t* idg, double* fx,
                           const double* fc, const int32_t* nk, const loomkin_char* msg,
                           const int32_t* itpsav);

/* ---- end of the result report of model 3A -------------------------------- */

/* ---- Variance components and result report of model 3B ------------------- */

/* Variance component NUM (1..9) at the path parameters XALL(1..K), K = 14:
   genetic, cultural, covariance and residual part of a child's phenotype
   variance (1..4), the same of an adult's (5..8), the genotype-environment
   correlation R (9). */
LOOMKIN_API double vapfun_(const int32_t* num, const double* xall, const int32_t* k);
/* The variance components page on unit IUT with delta-method standard errors
   (forward differences of step DH, the covariance matrix COV(LDC, .) of the
   iterated parameters, read when IVAR = 1; a tied parameter moves with its
   partner); CC(1..9) become 1 - CC(k), the quantities the constraints bound,
   CC(10) stays U * M (NC >= 10). XALL(1..K) is moved and restored. */
LOOMKIN_API void vap_(const int32_t* k, double* xall, const int32_t* itp, const double* cov,
                      const int32_t* ldc, const int32_t* nc, double* cc, const int32_t* iut,
                      const double* dh, const int32_t* ivar);

/* The report of a fitted model 3B analysis on the terse unit IUT: the same
   opening as output3a_, then the summary line, the parameters in three
   blocks (a parameter with ITPSAV 1 and ITP 0, fixed at a bound by the
   optimizer, named on a "(AT BOUND)" line), the expected correlations of
   cordat_ (the parents' diagonal set to 1) and the variance components of
   vap_ with step DH, which turn CC(1..NC), NC >= 10, into the quantities the
   constraints bound. At IVERB >= 3 the closing evaluation at the estimates
   writes the goodness-of-fit table on the prolix unit and sets FX.
   NALL = 26; PNAMES as for almize_. */
LOOMKIN_API void output3b_(const int32_t* nall, const loomkin_char* pnames, double* xall,
                           const int32_t* itp, const double* se, const double* u,
                           const double* cov, const int32_t* ldc, const int32_t* nc, double* cc,
                           const int32_t* ivar, const int32_t* iverb, const int32_t* iut,
                           const double* dh, const int32_t* nit, const int32_t* nfe,
                           const double* ptg, const int32_t* idg, double* fx, const double* fc,
                           const int32_t* nk, const loomkin_char* msg, const int32_t* itpsav);

/* ---- end of the model 3B report block ------------------------------------ */

/* ---- Host access: copies of the model areas ------------------------------
   For hosts that cannot read a C global (R's .Fortran). cordat_copy_: the 36
   correlations, column-major; posdef_copy_: the count; gof_copy_: switch and
   unit; parms_copy_: the 27 values of parms_ in their order. */
LOOMKIN_API void cordat_copy_(double* r);
LOOMKIN_API void posdef_copy_(int32_t* count);
LOOMKIN_API void gof_copy_(int32_t* on, int32_t* unit);
LOOMKIN_API void parms_copy_(double* values);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
