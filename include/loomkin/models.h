/* Exported routines and data areas of the models subsystem. */
#ifndef LOOMKIN_MODELS_H
#define LOOMKIN_MODELS_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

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

LOOMKIN_EXTERN_C_END

#endif
