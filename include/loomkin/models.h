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

/* ---- Host access: copies of the model areas ------------------------------
   For hosts that cannot read a C global (R's .Fortran). cordat_copy_: the 36
   correlations, column-major; posdef_copy_: the count; gof_copy_: switch and
   unit. */
LOOMKIN_API void cordat_copy_(double* r);
LOOMKIN_API void posdef_copy_(int32_t* count);
LOOMKIN_API void gof_copy_(int32_t* on, int32_t* unit);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
