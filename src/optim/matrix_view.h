// The optimizer's routines take the 1-based views of linalg/ over the
// caller's column-major arrays.
#pragma once

#include "linalg/matrix_view.h"

namespace loomkin::optim {

using linalg::MatrixView;
using linalg::VectorView;

}  // namespace loomkin::optim
