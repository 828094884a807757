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

/* The reader of section 1 of the job file: IERR 0 when the data description
   was accepted and the data file read, -1 otherwise (reported on UTERSE). */
LOOMKIN_API void loomin_(const int32_t* ujob, const int32_t* udata, const int32_t* uterse,
                         const int32_t* uprolx, int32_t* ierr);

/* The FM card: TEXT (NUL-terminated) is the card after its keyword. IERR 0
   when accepted (the field table written on UPROLX), -1 when rejected (the
   messages written on UTERSE). */
LOOMKIN_API void fmcard_(const loomkin_char* text, const int32_t* uterse, const int32_t* uprolx,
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
/* CARD receives LOOMKIN_CARD_WIDTH characters, blank-padded (no NUL). IERR: 0 a
   card, 1 the "<EOF>" card, 2 a card with text past its last column (echoed
   whole, CARD holding its first columns), -1 the end of the file. */
LOOMKIN_API void getrec_(const int32_t* uin, const int32_t* uout, const int32_t* newpg,
                         loomkin_char* card, int32_t* k, int32_t* l, int32_t* ierr);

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


/* ---- Host access: copies of the input areas, the family file by name ------
   For hosts that can neither read a C global nor open a unit (R's .Fortran).
   famdat_copy_: NFAM, NFV (6 x 5000, column-major) and X (20000 values);
   famdat_held_ whether they are the latest job's families.
   field_copy_ and fieldc_copy_: the variable table, each array in full
   (20 slots; VNAME 20 x 12, FTEXT 20 x 20, INFMT 160, FFMT 20 x 12 characters,
   blank-padded, no NUL). getfam_file_: getfam_ on the family file FILE (a
   NUL-terminated name of any length), opened here and closed again;
   the summary line goes to standard output. */
LOOMKIN_API void famdat_copy_(int32_t* nfam, int32_t* nfv, float* x);
/* HELD: 1 when famdat_ holds the families of the latest job, 0 when that job
   had more than it holds (run without its limits, famdat_ then has NFAM = 0);
   NFAM and NX: that job's numbers of families and of stored values. */
LOOMKIN_API void famdat_held_(int32_t* held, int32_t* nfam, double* nx);
LOOMKIN_API void field_copy_(int32_t* ftype, int32_t* namlen, double* missv, double* value,
                             int32_t* nvar);
LOOMKIN_API void fieldc_copy_(loomkin_char* vname, loomkin_char* ftext, loomkin_char* infmt,
                              loomkin_char* ffmt);
LOOMKIN_API void getfam_file_(const loomkin_char* file, int32_t* nv, int32_t* nfam, int32_t* nfv,
                              float* x, const int32_t* ldn, const int32_t* maxfam,
                              const int32_t* maxobs);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
