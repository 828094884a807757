// The models address their matrices as linalg/ does: column-major, 0-based.
#pragma once

#include "linalg/matrix_view.h"

namespace loomkin::models {

using linalg::ColumnMajor;
using linalg::ConstMatrix;
using linalg::Matrix;

}  // namespace loomkin::models
