/* Exported routines and data areas of the input subsystem. */
#ifndef LOOMKIN_INPUT_H
#define LOOMKIN_INPUT_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

/* ---- Analysis cards and model input -------------------------------------
   PNAMES: NALL parameter names of three characters each, blank-padded and
   contiguous. CARD: one 80-character analysis card, blank-padded; K is the
   scan position and L the last non-blank position (1-based). IERR of the
   card parsers: 0 success, 1 success with ALL named (IT card), -1 syntax
   error (message written), -2 illegal parameter name, -3 end of file inside
   a parameter list (message written). */

/* Reads one analysis (its PA and IT cards) from UJOB, echoing it on a new
   page of UTERSE. IERR: 0 read, 1 read and its IT card named ALL, -1 no
   further analysis. An error in the cards stops the run. */
LOOMKIN_API void rdpait_(const int32_t* nall, const loomkin_char* pnames, const double* pdef,
                         double* xall, int32_t* itp, const int32_t* ujob, const int32_t* uterse,
                         double* h, double* tol, double* trupb, int32_t* inlc, int32_t* ivar,
                         int32_t* iverb, int32_t* ierr);
/* K on the keyword "PA". */
LOOMKIN_API void pacard_(loomkin_char* card, int32_t* k, int32_t* l, const int32_t* nall,
                         const loomkin_char* pnames, const double* pdef, double* xall,
                         const int32_t* ujob, const int32_t* uterse, int32_t* ierr);
/* K on the keyword "IT". */
LOOMKIN_API void itcard_(loomkin_char* card, int32_t* k, int32_t* l, const int32_t* nall,
                         const loomkin_char* pnames, double* xall, int32_t* itp,
                         const int32_t* ujob, const int32_t* uterse, double* h, double* trupb,
                         double* tol, int32_t* inlc, int32_t* ivar, int32_t* iverb,
                         int32_t* ierr);
/* K on the ")" that closes the IT card's parameter list. */
LOOMKIN_API void it2crd_(const loomkin_char* card, int32_t* k, const int32_t* l,
                         const int32_t* uterse, double* h, double* trupb, double* tol,
                         int32_t* inlc, int32_t* ivar, int32_t* iverb, int32_t* ierr);

/* Model input of each analysis, NALL = 30 (3A) or 26 (3B): options reset to
   the program's defaults, ITP to 0, the cards read, the initial estimates
   printed on UTERSE. IERR: 0 an analysis is ready; -1 no further analysis;
   1 (3B only) an IT card named ALL, which model 3B does not define: the
   analyses end there. */
LOOMKIN_API void input3a_(const int32_t* nall, const loomkin_char* pnames, const double* pdef,
                          double* xall, int32_t* itp, const int32_t* ujob, const int32_t* uterse,
                          double* h, double* tol, double* trupb, int32_t* inlc, int32_t* ivar,
                          int32_t* ihess, int32_t* ihx, int32_t* iqob, int32_t* iverb,
                          int32_t* ierr);
LOOMKIN_API void input3b_(const int32_t* nall, const loomkin_char* pnames, const double* pdef,
                          double* xall, int32_t* itp, const int32_t* ujob, const int32_t* uterse,
                          double* h, double* tol, double* trupb, int32_t* inlc, int32_t* ivar,
                          int32_t* ihess, int32_t* ihx, int32_t* iqob, int32_t* iverb,
                          int32_t* ierr);
/* Prints parameters I1 to I2 (at most 18); with I1 = 1 the settings line and
   the heading first. */
LOOMKIN_API void wrinit_(const int32_t* uout, const double* h, const double* trupb,
                         const double* tol, const loomkin_char* pnames, const double* xall,
                         const int32_t* itp, const int32_t* i1, const int32_t* i2);

/* ---- end of analysis cards and model input ------------------------------ */


LOOMKIN_EXTERN_C_END

#endif
