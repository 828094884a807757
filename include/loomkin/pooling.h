/* Exported routines and data areas of the pooling subsystem. */
#ifndef LOOMKIN_POOLING_H
#define LOOMKIN_POOLING_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

/* ---- Heterogeneity among multiple estimates ----------------------------- */

/* The estimates table. Estimate k (1-based) is r[k-1], n[k-1], speff[k-1],
   group[k-1]; only the first 60 places of r and n are used, since the extra
   values and group numbers have 60. After rdcorr_ or pooljs_ the table holds
   one pooled estimate per group. The struct ends with 4 bytes of alignment
   padding after count. */
typedef struct loomkin_cordat1 {
  double r[120];     /* correlation */
  double n[120];     /* sample size, the weight of the estimate */
  double speff[60];  /* extra value, printed under "SP. EFF." */
  int32_t group[60]; /* group number; 0 or negative takes part in nothing */
  int32_t count;     /* number of estimates in the table */
} loomkin_cordat1;
extern LOOMKIN_API loomkin_cordat1 cordat1_;

/* One 45-character blank-padded description per estimate (no NUL). */
typedef struct loomkin_corda2 {
  char description[60][45];
} loomkin_corda2;
extern LOOMKIN_API loomkin_corda2 corda2_;

/* Reads the list-directed estimates file on UEST (group, r, n, extra value per
   record, at most 60), pools them by group and writes the heterogeneity report
   to UREP and the pooled estimates to UPOOL (rewound, closed at the end);
   UDESC holds the group descriptions after three heading records. Stops with
   "NO DATA" when no estimate was read. */
LOOMKIN_API void rdcorr_(const int32_t* uest,
                         const int32_t* urep,
                         const int32_t* udesc,
                         const int32_t* upool);
/* Pools the estimates table by group and writes both reports. */
LOOMKIN_API void pooljs_(const int32_t* urep, const int32_t* udesc, const int32_t* upool);
/* Combines two estimates by Fisher's z weighted by sample size. A pair that
   cannot be put on the z scale (na + nb not above 0, or a correlation at or
   beyond -1 or 1) gives r = 0, the r-scale chi-square na ra^2 + nb rb^2 and a
   z-scale chi-square of 0. */
LOOMKIN_API void pool_(const double* ra,
                       const double* na,
                       const double* rb,
                       const double* nb,
                       double* r,
                       double* n,
                       double* zchi2,
                       double* rchi2);

/* ---- Pooling two children classes ---------------------------------------- */

/* NFV(LDN, NFAM) holds per family the counts of father phenotype and index,
   mother phenotype and index, then children class A phenotypes and indices
   and class B phenotypes and indices (8 classes); X the values, family after
   family. poolfd_ merges class B into rows 5 and 6 (NGROUP 8 -> 6, rows 7 and
   8 keep the class B counts); unplfd_ splits them again (NGROUP 6 -> 8).
   The counts are checked before any value moves: LDN >= 8, no negative count,
   no class with more indices than phenotypes, at most 30 children values. */
LOOMKIN_API void poolfd_(
    int32_t* ngroup, const int32_t* nfam, int32_t* nfv, float* x, const int32_t* ldn);
LOOMKIN_API void unplfd_(
    int32_t* ngroup, const int32_t* nfam, int32_t* nfv, float* x, const int32_t* ldn);

/* ---- Host access: copies of the estimates table, rdcorr on named files ----
   For hosts that can neither read a C global nor open a unit (R's .Fortran).
   cordat1_copy_: every array of the table in full (R and N 120 values,
   SPEFF and GROUP 60) and the count; corda2_copy_: the 60 descriptions of 45
   characters, blank-padded, no NUL. rdcorr_files_: rdcorr_ on the estimates,
   descriptions, report and pooled-estimates files named by its arguments
   (NUL-terminated, of any length): the inputs must
   exist, the outputs are created or overwritten and may not name an input or
   each other; every file is closed at the end. */
LOOMKIN_API void cordat1_copy_(double* r, double* n, double* speff, int32_t* group,
                               int32_t* count);
LOOMKIN_API void corda2_copy_(loomkin_char* description);
LOOMKIN_API void rdcorr_files_(const loomkin_char* estf, const loomkin_char* descf,
                               const loomkin_char* repf, const loomkin_char* poolf);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
