// The exported optimizer: the model number IFUN says which function it
// minimizes, so it sits with the table of the model numbers.
#include "fit/model_table.h"
#include "host/boundary.h"
#include "loomkin/optim.h"
#include "optim/almini.h"
#include "optim/exported_arrays.h"

using namespace loomkin;

extern "C" {

// Wraps optim::almini for callers that pass each argument by address. The scalars are dereferenced
// without a check, so their pointers must not be null.
void almini_(double* fx,
             const int32_t* nall,
             double* xall,
             int32_t* itp,
             double* se,
             const double* bnd,
             const int32_t* ibnd,
             int32_t* ihess,
             int32_t* ivar,
             const int32_t* ihx,
             int32_t* iqob,
             const int32_t* iverb,
             const int32_t* maxit,
             const int32_t* iout,
             const double* h,
             const double* tol,
             const double* trupb,
             int32_t* nit,
             int32_t* nfe,
             double* ptg,
             int32_t* idg,
             double* cov,
             const int32_t* maxpar,
             const int32_t* maxitp,
             double* w,
             const int32_t* inlc,
             const int32_t* nc,
             const int32_t* iscl,
             const double* rate,
             const double* scl,
             const double* epscc,
             double* fc,
             double* fxc,
             int32_t* nk,
             double* cc,
             int32_t* ics,
             double* wc,
             const int32_t* ifun) {
  host::exported([&] {
    optim::AlminiOptions o;
    o.ibnd = *ibnd;
    o.ihess = *ihess;
    o.ivar = *ivar;
    o.ihx = *ihx;
    o.iqob = *iqob;
    o.iverb = *iverb;
    o.maxit = *maxit;
    o.iout = *iout;
    o.h = *h;
    o.tol = *tol;
    o.trupb = *trupb;
    o.inlc = *inlc;
    o.iscl = *iscl;
    o.rate = *rate;
    o.scl = *scl;
    o.epscc = *epscc;
    // Bundles the caller's raw arrays with their dimensions; almini works on them through this
    // view, while the scalars travel through o and r.
    const optim::AlminiArrays a = optim::exported_arrays(
        *nall, xall, itp, se, bnd, *maxpar, *ibnd != 0, cov, w, *maxitp, cc, ics, wc, *nc);
    // These four start from the caller's values because CopyBack writes them back even if the call
    // ends before they are set. The other results start from the defaults of AlminiResult.
    optim::AlminiResult r;
    r.fx = *fx;
    r.fxc = *fxc;
    r.nk = *nk;
    r.idg = *idg;
    // Results are handed back however the call ends.
    struct CopyBack {
      // Holds references, so o and r must be declared before copy_back: locals are destroyed in
      // reverse order, and its destructor still reads them.
      const optim::AlminiOptions& o;
      const optim::AlminiResult& r;
      double *fx, *fc, *fxc, *ptg;
      int32_t *ihess, *ivar, *iqob, *nit, *nfe, *idg, *nk;
      ~CopyBack() {
        *fx = r.fx, *fc = r.fc, *fxc = r.fxc, *ptg = r.ptg;
        *ihess = o.ihess, *ivar = o.ivar, *iqob = o.iqob;
        *nit = r.nit, *nfe = r.nfe, *idg = r.idg, *nk = r.nk;
      }
    } copy_back{o, r, fx, fc, fxc, ptg, ihess, ivar, iqob, nit, nfe, idg, nk};
    // The model function is looked up after copy_back exists, so an exception from the lookup also
    // hands back the starting values as the stack unwinds.
    optim::almini(o, a, r, fit::model_function(*ifun));
  });
}

}  // extern "C"
