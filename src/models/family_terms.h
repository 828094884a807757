// Each family's own term of -2 ln L at one point of a model, with its
// squared Mahalanobis distance and the gradient of its term: what the
// diagnostics of single families are made of.
#pragma once

#include <cstdint>
#include <functional>

#include "models/family_likelihood.h"

namespace loomkin::models {

// One family at the point: family is its 0-based place in storage order.
struct FamilyTerm {
  std::int32_t family = 0;
  std::int32_t values = 0;
  double minus_2_ln_l = 0.0;  // d' S^-1 d + ln det S, without the constant
  double d2 = 0.0;            // d' S^-1 d
  bool positive_definite = true;
  // d(-ln L of this family) by the means, the variances and the
  // correlations of the model, at the positions NormalModel reads them.
  const NormalModelGradient* gradient = nullptr;
};

using FamilyTermVisitor = std::function<void(const FamilyTerm&)>;

// Visits every family of `data` in storage order. The covariance matrix of
// a count vector is built and inverted once (pd_inverse, with its
// eigenvalue fallback where it is not positive definite), so the cost is
// one pass over the values plus a quadratic form per family; the terms add
// up to twice the model function's value. Stops on family data that are not
// consistent, as the likelihood does. The gradient handed to `visit` is
// valid only during the call.
void visit_family_terms(const FamilyData& data,
                        const NormalModel& model,
                        const FamilyTermVisitor& visit);

}  // namespace loomkin::models
