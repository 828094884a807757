/* Exported routines and data areas of the input subsystem: card scanning,
   the job-file reader, the FM card and the variable table. */
#ifndef LOOMKIN_INPUT_H
#define LOOMKIN_INPUT_H

#include "loomkin/api.h"

/* Sizes of the variable table. */
#define LOOMKIN_NSLOTS 20      /* variable slots: data fields and created variables */
#define LOOMKIN_VNAME_WIDTH 12 /* characters of a variable name */
#define LOOMKIN_FTEXT_WIDTH 20 /* characters of a field's raw text */
#define LOOMKIN_INFMT_WIDTH 160
#define LOOMKIN_FFMT_WIDTH 12
/* Characters of a model parameter name, as matchp_ takes the names. */
#define LOOMKIN_PNAME_WIDTH 3
/* Characters of an analysis card, as getrec_ returns it. */
#define LOOMKIN_CARD_WIDTH 80

LOOMKIN_EXTERN_C_BEGIN

/* The variable table, character part: names, raw field texts of the current
   record, the blank-check format and the conversion format of every field.
   Fixed-length, blank-padded, no NULs. */
struct loomkin_fieldc {
  char vname[LOOMKIN_NSLOTS][LOOMKIN_VNAME_WIDTH];
  char ftext[LOOMKIN_NSLOTS][LOOMKIN_FTEXT_WIDTH];
  char infmt[LOOMKIN_INFMT_WIDTH];
  char ffmt[LOOMKIN_NSLOTS][LOOMKIN_FFMT_WIDTH];
};

/* The variable table, numeric part. ftype: 0 free, 1 character, 2 real,
   3 integer. A variable whose value equals its missv is missing. */
struct loomkin_field {
  int32_t ftype[LOOMKIN_NSLOTS];
  int32_t namlen[LOOMKIN_NSLOTS];
  double missv[LOOMKIN_NSLOTS];
  double value[LOOMKIN_NSLOTS];
  int32_t nvar;
};

extern LOOMKIN_API struct loomkin_fieldc fieldc_;
extern LOOMKIN_API struct loomkin_field field_;

/* Puts the variable table in its initial state (as loaded). */
LOOMKIN_API void initfm_(void);

/* Finds (mode 1) or finds or creates (mode 2) the variable named at position
   *k (1-based) of TEXT among NSLOTS slots; VNAME holds NSLOTS names of 12
   characters. On success *k moves past the name, *ivar is the variable number
   and *ierr 0; otherwise *ierr is -1. */
LOOMKIN_API void makvar_(const loomkin_char* text, int32_t* k, const int32_t* mode,
                         const int32_t* nslots, double* value, const double* missv,
                         int32_t* ftype, loomkin_char* vname, int32_t* namlen, int32_t* ivar,
                         int32_t* ierr);

/* Card scanning. STR, A, B and TEXT are NUL-terminated; a text's length is
   that of its characters before the NUL, blanks included. Positions are
   1-based. */
LOOMKIN_API int32_t nspace_(const loomkin_char* str, const int32_t* k, int32_t* ierr);
LOOMKIN_API int32_t lenstr_(const loomkin_char* str);
LOOMKIN_API int32_t ixno_(const loomkin_char* str, int32_t* k, int32_t* ierr);
LOOMKIN_API double xno_(const loomkin_char* str, int32_t* k, int32_t* ierr);
LOOMKIN_API void par_(const loomkin_char* str, const int32_t* k, int32_t* iopen, int32_t* iclose,
                      int32_t* ierr);
LOOMKIN_API int32_t istrc_(const loomkin_char* a, const loomkin_char* b);
/* PNAMES: NPAR names of LOOMKIN_PNAME_WIDTH characters each, one after another. */
LOOMKIN_API int32_t matchp_(const loomkin_char* str, int32_t* k, const int32_t* npar,
                            const loomkin_char* pnames);
LOOMKIN_API void errloc_(const int32_t* uout, const loomkin_char* str, const int32_t* k);
/* CARD receives LOOMKIN_CARD_WIDTH characters, blank-padded (no NUL). */
LOOMKIN_API void getrec_(const int32_t* uin, const int32_t* uout, const int32_t* newpg,
                         loomkin_char* card, int32_t* k, int32_t* l, int32_t* ierr);

LOOMKIN_EXTERN_C_END

#endif
