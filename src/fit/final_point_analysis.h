// The analysis of the point a fit ends at: the free directions (bounds and
// active constraints), the projected gradient, the decrease of -2 ln L that
// a Newton step on the free directions predicts, the largest constraint
// violation, the parameters the data do not identify, and the covariance
// matrix of the estimates from the exact gradient's differences. Its verdict
// says whether the fit reached the optimum.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fit/final_hessian.h"
#include "fit/free_parameters.h"

namespace loomkin::fit {

// The end point of a fit and what it was fitted under.
struct FinalPoint {
  std::span<const double> xall;       // the estimates, equated parameters included
  std::span<const std::int32_t> itp;  // the indicators as the cards set them
  std::span<const double> lower;      // bounds of each parameter
  std::span<const double> upper;
  // The constraints in force (INLC != 0) and their statuses at the end:
  // 0 an equality CC = 0, any other an inequality CC >= 0.
  bool constraints = false;
  std::span<const std::int32_t> ics;
  double epscc = 0.0;  // the tolerance on the violation
  std::size_t nc = 0;  // constraint values the model returns
  // The least size of each parameter (the units of the fit, NALL values; empty:
  // 1 for every parameter): the quadratic model's steps and the Hessian's
  // differences are taken in units of max(|x|, scale).
  std::span<const double> scale = {};
};

// A fit has converged when the predicted decrease is at most this, the
// violation within EPSCC, the Hessian positive definite on the free
// directions and every family's matrix positive definite at the end point.
inline constexpr double kConvergedDecrease = 0.01;

// A parameter held at one of its bounds by the data: -2 ln L falls beyond it
// (the bound's multiplier at the end point is positive).
struct HeldAtBound {
  std::size_t parameter = 0;  // XALL index
  bool upper = false;         // the upper bound, or the lower
  double bound = 0.0;
};

// A nonlinear constraint in force at the end point, as the final working set
// of the step sees it.
struct ConstraintStatus {
  std::size_t constraint = 0;  // 0-based CC index
  double value = 0.0;          // CC at the end point
  bool equality = false;       // CC = 0, or an inequality CC >= 0
  // In the final working set (independent of the others there): the step
  // keeps to the constraint's linearization.
  bool active = false;
  // Of FX (-ln L) per unit of CC; 0 off the working set.
  double multiplier = 0.0;
  // An active inequality whose multiplier is positive: -2 ln L falls
  // beyond the constraint.
  bool binding = false;
};

struct Verdict {
  bool converged = false;
  double predicted_decrease = 0.0;         // of -2 ln L, by the step on the free directions
  double max_gradient = 0.0;               // of FX along the free parameters, projected
  double constraint_violation = 0.0;       // equalities |CC|, inequalities -CC, bounds
  bool positive_definite = false;          // the Hessian on the free directions
  std::int32_t non_positive_definite = 0;  // families at the end point
  // XALL indices, in order: no gradient and no curvature, or a member of a
  // combination below.
  std::vector<std::size_t> unidentified;
  // Parameters of which only a combination is identified: the curvature
  // along a direction that moves them together is within the noise of the
  // second differences (XALL indices, in order; two or more each).
  std::vector<std::vector<std::size_t>> combinations;
  // The curvature is negative along a free direction: the point is a saddle,
  // and what is not identified is so at this point.
  bool saddle = false;
  std::vector<HeldAtBound> held_at_bound;  // in parameter order
  // Every constraint when they are in force (INLC != 0), in order; empty
  // otherwise.
  std::vector<ConstraintStatus> constraints;
};

// The covariance matrix of the free parameters (n x n, column-major, in the
// order of the free parameters): the inverse of the Hessian of FX (of the
// Lagrangian when constraints are active) on the free directions. A
// parameter at an active bound, determined by the active constraints or not
// identified is not estimable: its row and column are 0.
struct FinalCovariance {
  bool obtained = false;  // the Hessian was positive definite on the free directions
  std::vector<double> cov;
  std::vector<char> estimable;  // per free parameter
};

struct FinalPointAnalysis {
  Verdict verdict;
  FinalCovariance covariance;
  int evaluations = 0;  // of the model with its gradient
};

// `non_positive_definite` is read right after the model's evaluation at the
// end point (it may be empty: no family count).
FinalPointAnalysis analyse_final_point(const GradientModel& model,
                                       const FreeParameters& free,
                                       const FinalPoint& point,
                                       const std::function<std::int32_t()>& non_positive_definite);

}  // namespace loomkin::fit
