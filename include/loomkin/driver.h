/* Exported routines of the run driver: the analysis entry points, file
   set-up, job-file utilities, page header and timer. */
#ifndef LOOMKIN_DRIVER_H
#define LOOMKIN_DRIVER_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

/* The analysis programs: four file names of 60 characters each. The families
   go into the family data area famdat_, and a job beyond its limits (5000
   families, 20000 values) stops. */
LOOMKIN_API void loom3a_(const loomkin_char* jobf, const loomkin_char* dataf,
                         const loomkin_char* tersef, const loomkin_char* prolxf);
LOOMKIN_API void loom3b_(const loomkin_char* jobf, const loomkin_char* dataf,
                         const loomkin_char* tersef, const loomkin_char* prolxf);

/* The same, also writing the run's record as a JSON document to the file
   JSONF, also when the run stops. Here the five names are NUL-terminated and
   of any length (trailing blanks are dropped; a blank prolix name sends the
   prolix report to standard output), for hosts whose paths pass 60
   characters. These read any number of families: into a store that grows,
   famdat_ holding them afterwards only when they fit it (else its NFAM is 0;
   famdat_held_ tells). IPOLSH = 0 fits every analysis as with POLISH=0 on
   its IT card; any other value leaves the polish to the cards. NSTART = 0
   leaves the number of starts to the cards; 1 to 100 fits every analysis
   from that many starts, as NSTART on its IT card; other values stop. */
LOOMKIN_API void loom3aj_(const loomkin_char* jobf, const loomkin_char* dataf,
                          const loomkin_char* tersef, const loomkin_char* prolxf,
                          const loomkin_char* jsonf, const int32_t* ipolsh,
                          const int32_t* nstart);
LOOMKIN_API void loom3bj_(const loomkin_char* jobf, const loomkin_char* dataf,
                          const loomkin_char* tersef, const loomkin_char* prolxf,
                          const loomkin_char* jsonf, const int32_t* ipolsh,
                          const int32_t* nstart);

/* Compares the LOOM-3B analysis J of the run record REC3B with the
   saturated LOOM-3A analysis I of the run record REC3A (0: the first
   analysis of each), writing the comparison as a JSON document to JSONF and
   as a report to REPORTF (NUL-terminated names; an empty one writes
   nothing). A refusal (records of other data, a fit that has not converged,
   a LOOM-3A analysis that is not the saturated one) prints its reason and
   stops. */
LOOMKIN_API void loomcmp_(const loomkin_char* rec3a, const loomkin_char* rec3b,
                          const int32_t* i, const int32_t* j, const loomkin_char* jsonf,
                          const loomkin_char* reportf);
/* The CSV file (NUL-terminated; empty: none) that the runs of loom3aj_ and
   loom3bj_ from now on write the diagnostics of single families to, as the
   command line's --families does. */
LOOMKIN_API void famdgn_(const loomkin_char* csvf);
/* The profile-likelihood intervals the next runs of loom3aj_ and loom3bj_
   give every analysis: NAMES, NUL-terminated, is ALL or parameter names
   separated by commas (blank: none, the IT cards' PROFILE option decides);
   LEVEL their confidence level (0 < LEVEL < 1; any other value leaves it to
   the cards' LEVEL). A faulty NAMES stops. The setting stays until changed. */
LOOMKIN_API void loompr_(const loomkin_char* names, const double* level);

/* The parametric bootstrap of analysis ANALYSIS of program PROGRAM (1
   LOOM-3A, 2 LOOM-3B) of the job JOBF on DATAF (both NUL-terminated), with
   IPOLSH and NSTART as for loom3aj_: runs the job (its reports and the
   replicates' files in the existing directory SCRATCHF), then replicates
   FIRST to FIRST + COUNT - 1 (0-based) under SEED (a whole number from 0 to
   2^53), each drawn from the fitted model with the data's family structure
   and fitted by the job. STATUS(i): 0 not fitted, 1 fitted, 2 converged;
   ESTIMATES(NPAR, COUNT) the estimates of the analysis' NPAR free parameters
   (NaN where not fitted); ACCELERATION(NPAR) the BCa acceleration of each
   from the data's families' influence on the estimates (NaN where there is
   none). Stops when NPAR is not their number, or when the analysis was not
   fitted or did not converge. */
LOOMKIN_API void lboot_(const loomkin_char* jobf, const loomkin_char* dataf,
                        const loomkin_char* scratchf, const int32_t* program,
                        const int32_t* analysis, const int32_t* ipolsh, const int32_t* nstart,
                        const double* seed, const int32_t* first, const int32_t* count,
                        const int32_t* npar, int32_t* status, double* estimates,
                        double* acceleration);

LOOMKIN_API void files_(int32_t* ujob, int32_t* udata, int32_t* uterse, int32_t* uprolx,
                        const loomkin_char* jobf, const loomkin_char* dataf,
                        const loomkin_char* tersef, const loomkin_char* prolxf);
LOOMKIN_API void advfil_(const int32_t* unit, const int32_t* n);
LOOMKIN_API void cpyfil_(const int32_t* n, const int32_t* uin, const int32_t* uout);
LOOMKIN_API void advrec_(const int32_t* unit, const int32_t* n);

/* Page header: title (at most 48 characters) and version (at most 18),
   NUL-terminated or blank-padded. */
LOOMKIN_API void header_(const loomkin_char* title, const loomkin_char* version);
LOOMKIN_API void eject_(const int32_t* unit);
/* DATE receives the 18-character stamp DD-MON-YY HH:MM:SS (no NUL). */
LOOMKIN_API void getdt_(loomkin_char* date);
LOOMKIN_API void timer_(double* t);

/* ---- Host access --------------------------------------------------------
   Flushes every connected unit, so that a host reading a report the library
   leaves connected (the test problem reports) sees all of it. */
LOOMKIN_API void flush_units_(void);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
