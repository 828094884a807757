// The shared areas a model evaluation writes (parms_, cordat_, posdef_), put
// back as they were when the keeper goes: evaluations made after a fit's
// reported point (the verdict's, the profile intervals' refits) leave the
// areas describing that point.
#pragma once

#include "loomkin/models.h"

namespace loomkin::fit {

class ModelAreasKept {
 public:
  ModelAreasKept() : parms_kept_(parms_), cordat_kept_(cordat_), posdef_kept_(posdef_) {}
  ~ModelAreasKept() {
    parms_ = parms_kept_;
    cordat_ = cordat_kept_;
    posdef_ = posdef_kept_;
  }
  ModelAreasKept(const ModelAreasKept&) = delete;
  ModelAreasKept& operator=(const ModelAreasKept&) = delete;

 private:
  loomkin_parms parms_kept_;
  loomkin_cordat cordat_kept_;
  loomkin_posdef posdef_kept_;
};

}  // namespace loomkin::fit
