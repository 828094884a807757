// The state of one almini call shared by its entry, the outer cycle and the
// constraint set-up and update.
#pragma once

#include <cstdint>

#include "optim/almini.h"
#include "optim/evaluation.h"
#include "optim/gem.h"
#include "optim/matrix_view.h"

namespace loomkin::optim {

struct FitState {
  FitState(AlminiOptions& options, const AlminiArrays& arrays, AlminiResult& result);

  AlminiOptions& o;
  const AlminiArrays& a;
  AlminiResult& r;
  Evaluator eval;
  MatrixView cov;
  int nx = 0;             // parameters iterated now
  double ccmax = 0.0;     // reference size of the constraint violation
  std::int32_t iswc = 0;  // 1 after a shift update, 0 after a weight increase

  // Views of W for the current NX.
  GemVectors vectors() const;
  VectorView column(int c) const;
};

// The outer cycle (aloutr), its constraint set-up (alinit) and update (alupd).
void outer_cycle(FitState& fit);

}  // namespace loomkin::optim
