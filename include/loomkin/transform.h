/* Exported routines and data areas of the transform subsystem: the expression
   store, the compiler and evaluator of TX statements, the TX cards and the
   uniform random numbers. */
#ifndef LOOMKIN_TRANSFORM_H
#define LOOMKIN_TRANSFORM_H

#include "loomkin/api.h"

/* Sizes of the expression store. */
#define LOOMKIN_TX_TOKENS 200    /* words of the token list */
#define LOOMKIN_TX_CONSTANTS 100 /* constants */
#define LOOMKIN_TX_OPERATORS 100 /* operator-list entries */
/* Characters of a statement argument that is blank-padded, not NUL-terminated. */
#define LOOMKIN_TX_TEXT_WIDTH 256

LOOMKIN_EXTERN_C_BEGIN

/* One operator-list entry: internal code (99 for X, 100 + n for variable n
   by name), effective priority and operand count (0, 1 or 2). */
struct loomkin_tx_operator {
  int32_t code;
  int32_t priority;
  int32_t operands;
};

/* The expression store: saved expressions one after another in the token
   list, each a header word (0 no destination, n assign to variable n, -n
   assign to n when the condition holds, -999 reject when it holds) followed by
   one or two postfix lists (count word, then tokens: t > 0 is constant t,
   t < 0 operator entry -t). The word after the last entry holds 999. */
struct loomkin_tx {
  int32_t tokens[LOOMKIN_TX_TOKENS];
  double constants[LOOMKIN_TX_CONSTANTS];
  struct loomkin_tx_operator operators[LOOMKIN_TX_OPERATORS];
  int32_t ntokens;    /* words of the token list in use */
  int32_t nconstants; /* constants in use */
  int32_t noperators; /* operator-list entries in use */
};

extern LOOMKIN_API struct loomkin_tx tx_;

/* The single entry of the language. MODE 0 empties the store and frees every
   variable slot; 1 compiles TEXT and evaluates it once without saving it; 2
   compiles TEXT and saves it as entry *number (999: after the last entry); 3
   evaluates entry *number. TEXT (modes 1 and 2) is NUL-terminated or
   blank-padded to LOOMKIN_TX_TEXT_WIDTH. The variable table is passed as NSLOTS slots: VALUE,
   MISSV, FTYPE, VNAME (NSLOTS names of 12 characters, one after another) and NAMLEN. *ivar receives
   the destination (modes 1, 2), *x the value (modes 1, 3), *ierr the status: 0 evaluated or saved,
   1 condition false, 2 value missing, 3 reject, 4 no such entry, -1 compile error, -3 missing
   condition. */
LOOMKIN_API void eval_(const int32_t* mode,
                       const loomkin_char* text,
                       const int32_t* uout,
                       int32_t* number,
                       const int32_t* nslots,
                       double* value,
                       const double* missv,
                       int32_t* ftype,
                       loomkin_char* vname,
                       int32_t* namlen,
                       int32_t* ivar,
                       double* x,
                       int32_t* ierr);

/* The compiler's routines, as eval_ uses them. A store is passed as TOKENS
   (with *ntokens words in use of *maxtok), CONSTANTS (*nconst of *maxcon) and
   OPERATORS (three integers per entry, *nops of *maxops); the variable table
   as for eval_. TEXT is as eval_ takes it; positions are 1-based.
   makent_ compiles a statement into an entry at word *ntokens (0-based) and
   makexp_ appends one postfix list; both advance the counts on success only.
   *ierr 0 success, -1 refused (messages on *uout). */
LOOMKIN_API void makent_(const loomkin_char* text,
                         const int32_t* uout,
                         int32_t* tokens,
                         int32_t* ntokens,
                         const int32_t* maxtok,
                         double* constants,
                         int32_t* nconst,
                         const int32_t* maxcon,
                         int32_t* operators,
                         int32_t* nops,
                         const int32_t* maxops,
                         const int32_t* nslots,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         loomkin_char* vname,
                         int32_t* namlen,
                         int32_t* ivar,
                         int32_t* ierr);
LOOMKIN_API void makexp_(const loomkin_char* text,
                         const int32_t* uout,
                         int32_t* tokens,
                         int32_t* ntokens,
                         const int32_t* maxtok,
                         double* constants,
                         int32_t* nconst,
                         const int32_t* maxcon,
                         int32_t* operators,
                         int32_t* nops,
                         const int32_t* maxops,
                         const int32_t* nslots,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         loomkin_char* vname,
                         int32_t* namlen,
                         int32_t* ierr);
/* Recognises the operator, function, named value or variable at *k where an
   operand (*kind 1) or an operator (*kind 2) is expected: *code, the base
   *priority, and the operand count in *kind; *ierr 0, or -1 for nothing. */
LOOMKIN_API void getop_(const loomkin_char* text,
                        int32_t* k,
                        int32_t* kind,
                        const int32_t* nslots,
                        double* value,
                        const double* missv,
                        int32_t* ftype,
                        loomkin_char* vname,
                        int32_t* namlen,
                        int32_t* code,
                        int32_t* priority,
                        int32_t* ierr);
/* Accepts variable *n as a destination (*ierr 0), naming a slot without a
   name "NONAME"; *ierr -1 outside 1 .. *nslots. */
LOOMKIN_API void makva2_(const int32_t* n,
                         const int32_t* nslots,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         loomkin_char* vname,
                         int32_t* namlen,
                         int32_t* ierr);

/* The evaluator's routines, on a store of the sizes of tx_ and a table of
   LOOMKIN_NSLOTS (20) slots. getent_ evaluates the entry whose header is word
   *entry (0-based), with the statuses of eval_. getexp_ evaluates the list
   whose count word is word *position (0-based) and leaves *position on the
   word after it (the 1-based index of its last token); *ierr -2 for a missing
   value, else 0. doop_ applies operation *code; getvar_ reads variable *n
   (*ierr -1 for a missing value or a slot that is not REAL or INT); setvar_
   stores *x (*mode 1) or the missing code (*mode 2) into variable *n. */
LOOMKIN_API void getent_(const int32_t* uout,
                         const int32_t* tokens,
                         const int32_t* entry,
                         const double* constants,
                         const int32_t* operators,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         double* x,
                         int32_t* ierr);
LOOMKIN_API void getexp_(const int32_t* tokens,
                         int32_t* position,
                         const double* constants,
                         const int32_t* operators,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         double* x,
                         int32_t* ierr);
LOOMKIN_API double doop_(const int32_t* code,
                         const double* a,
                         const double* b,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         int32_t* ierr);
LOOMKIN_API void getvar_(
    const int32_t* n, double* value, const double* missv, int32_t* ftype, double* x, int32_t* ierr);
LOOMKIN_API void setvar_(const int32_t* n,
                         const double* x,
                         const int32_t* mode,
                         double* value,
                         const double* missv,
                         int32_t* ftype,
                         int32_t* ierr);

/* Compiles and saves the TX card body TEXT (as eval_ takes it),
   messages to unit *uout: *ierr 0 saved, -1 refused. */
LOOMKIN_API void txcard_(const loomkin_char* text, const int32_t* uout, int32_t* ierr);

/* Applies the saved statements to the current record in the variable table:
 *ierr 0 accepted, -1 rejected. */
LOOMKIN_API void txform_(const int32_t* uout, int32_t* ierr);

/* The expression store is initialised statically; nothing to do. */
LOOMKIN_API void inittx_(void);

/* Uniform random numbers: the minimal-standard generator (multiplier 16807,
   modulus 2^31 - 1). ranu_ returns the next number, strictly inside (0, 1).
   rndmiz_ with a non-zero *seed starts the sequence at the nearest integer
   (reduced into 1 .. 2^31 - 2); with *seed 0 it returns a seed taken from the
   process CPU time in *seed and leaves the sequence alone. */
LOOMKIN_API double ranu_(void);
LOOMKIN_API void rndmiz_(double* seed);

/* ---- Host access: a copy of the expression store --------------------------
   For hosts that cannot read a C global (R's .Fortran): the token list
   (LOOMKIN_TX_TOKENS words), the constants (LOOMKIN_TX_CONSTANTS), the
   operator list (LOOMKIN_TX_OPERATORS entries of code, priority and operand
   count) in full, and the three counts in use. */
LOOMKIN_API void tx_copy_(int32_t* tokens, double* constants, int32_t* operators,
                          int32_t* ntokens, int32_t* nconstants, int32_t* noperators);

/* ---- end of host access --------------------------------------------------- */

LOOMKIN_EXTERN_C_END

#endif
