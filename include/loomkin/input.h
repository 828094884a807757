/* Exported routines and data areas of the input subsystem. */
#ifndef LOOMKIN_INPUT_H
#define LOOMKIN_INPUT_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

/* ---- Data file reader, family assembly and the family file reader ------- */

/* The assembled families: X holds every stored value, family after family and
   within a family variable after variable (PF IF PM IM PC IC); NFV(v, f),
   here nfv[f - 1][v - 1], counts the values of variable v in family f. */
typedef struct loomkin_famdat {
  float x[20000];
  int32_t nfv[5000][6];
  int32_t nfam;
} loomkin_famdat;
extern LOOMKIN_API loomkin_famdat famdat_;

/* Family assembly: MODE 0 starts a job, 1 takes the current record of the
   variable table (IERR = 1 when its ID, PO or PH is missing), 2 stores the
   last family. UOUT is the terse report. */
LOOMKIN_API void pxfamr_(const int32_t* mode, const int32_t* uout, int32_t* ierr);
/* Slots of the variables ID, PO, PH and IN in the variable table (IIN = 0
   when there is no IN); stops the run when ID, PO or PH is absent. */
LOOMKIN_API void pxinit_(const int32_t* uout, int32_t* iid, int32_t* ipo, int32_t* iph,
                         int32_t* iin);
/* Reads, converts, transforms and assembles every record of the data file on
   unit UDATA; the count summary goes to the terse report UTERSE. */
LOOMKIN_API void readat_(const int32_t* udata, const int32_t* uterse);
/* Reads a list-directed family file on unit UIN into NFV(LDN, MAXFAM) and
   X(MAXOBS); the summary line goes to unit UOUT. */
LOOMKIN_API void getfam_(int32_t* nv, int32_t* nfam, int32_t* nfv, float* x, const int32_t* ldn,
                         const int32_t* maxfam, const int32_t* maxobs, const int32_t* uin,
                         const int32_t* uout);

/* ---- end of the data input block ----------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
