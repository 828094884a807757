// The optimizer options of one analysis, reset to the program's defaults
// before its cards are read.
#pragma once

#include <cstdint>

namespace loomkin::input {

struct AnalysisOptions {
  double h;            // differentiation interval
  double tol;          // tolerance on PTG
  double trupb;        // truncation upper bound
  std::int32_t inlc;   // non-linear constraints: 0 ignored, 1 inequalities, 2 equalities
  std::int32_t ivar;   // standard errors: 0 not computed, 1 computed
  std::int32_t ihess;  // initial Hessian
  std::int32_t ihx;    // differentiation interval proportional to the parameters
  std::int32_t iqob;   // quit on a parameter set to its bound
  std::int32_t iverb;  // verbosity of the prolix trace, 0 to 5
  // 1: the positive-definite guard and the second (polishing) stage of the
  // fit; 0: the optimizer alone, as it always fitted.
  std::int32_t polish = 1;
  // Model 3B, 1: the estimated paths the PA card does not set start where
  // the path model's correlations best match the family summary's; 0: from
  // their defaults, as they always started.
  std::int32_t start = 1;
  // Fits from the start and from nstart - 1 further starts around it; the
  // best is reported with a table of the distinct optima.
  std::int32_t nstart = 1;
  // 1: a profile-likelihood interval of every parameter the cards free,
  // at the confidence level `level`.
  std::int32_t profile = 0;
  double level = 0.95;
};

// The most starts one analysis may ask for.
inline constexpr std::int32_t kMaxStarts = 100;

// H and TOL are 1.0E-4 in single precision widened to double; TRUPB is the
// value that goes with that H.
inline constexpr double kDefaultInterval = static_cast<double>(1.0e-4f);
inline constexpr double kDefaultTruncationBound = 0.09999999873689375;

inline constexpr AnalysisOptions kDefaultOptions3a{
    kDefaultInterval, kDefaultInterval, kDefaultTruncationBound, 0, 1, 0, 0, 0, 2};
// Model 3B is fitted under its non-linear constraints.
inline constexpr AnalysisOptions kDefaultOptions3b{
    kDefaultInterval, kDefaultInterval, kDefaultTruncationBound, 1, 1, 0, 0, 0, 2};

}  // namespace loomkin::input
