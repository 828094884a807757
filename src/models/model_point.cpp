/*
 * Turns the parameter vector of model 3A or 3B into the flat coordinates of a NormalModel and
 * their derivatives by each parameter. Both builders check the length, size and zero the
 * derivative rows, let set_moments fill the means and variances, then add the correlations. They
 * differ in where the moments start and in how the correlation derivatives are found: by unit
 * vectors for 3A, from path_derivatives for 3B.
 */
#include "models/model_point.h"

#include <algorithm>

#include "host/console.h"
#include "host/stop.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "models/path_model_3b.h"

namespace loomkin::models {
namespace {

constexpr int kVariancesAt = kFamilyVariables;
constexpr std::size_t kParameters3a = 30;

void require_parameters(std::span<const double> xall, std::size_t n) {
  if (xall.size() == n) return;
  host::message("MODEL POINT: WRONG NUMBER OF PARAMETERS", static_cast<std::int32_t>(xall.size()));
  host::stop();
}

// The means and variances at `first` in xall, with their unit derivatives.
void set_moments(std::span<const double> xall, std::size_t first, ModelPoint& p) {
  // `derivatives` must already be sized, since row first + v is written here. With first = 14, as
  // in 3B, v = 6 takes the first variance from xall[20].
  for (int v = 0; v < 2 * kFamilyVariables; ++v) {
    p.values[v] = xall[first + v];
    p.derivatives[first + v][v] = 1.0;
  }
}

}  // namespace

// No range check: c must lie in 0..47. For example, c = 14 reads correlations[2].
double coordinate(const NormalModelGradient& g, int c) {
  if (c < kVariancesAt) return g.means[c];
  if (c < kFirstCorrelationCoordinate) return g.variances[c - kVariancesAt];
  return g.correlations[c - kFirstCorrelationCoordinate];
}

NormalModel ModelPoint::model() const {
  return {std::span<const double, kFamilyVariables>(values.data(), kFamilyVariables),
          std::span<const double, kFamilyVariables>(values.data() + kVariancesAt, kFamilyVariables),
          std::span<const double, 36>(values.data() + kFirstCorrelationCoordinate, 36)};
}

ModelPoint model_point_3a(std::span<const double> xall) {
  require_parameters(xall, kParameters3a);
  ModelPoint p;
  p.derivatives.assign(kParameters3a, ModelCoordinates{});
  set_moments(xall, 0, p);
  const std::span<double, 36> cells(p.values.data() + kFirstCorrelationCoordinate, 36);
  set_correlations_3a(xall, cells);
  // The correlations are placed, not combined: each cell is one parameter
  // (or the constant 1), found by placing a unit vector.
  std::array<double, kParameters3a> unit{};
  std::array<double, 36> base{}, moved{};
  // The zero vector leaves just the constants, so subtracting `base` below turns a constant 1 into
  // a derivative of 0.
  set_correlations_3a(unit, base);
  for (std::size_t i = 2 * kFamilyVariables; i < kParameters3a; ++i) {
    unit.fill(0.0);
    moved.fill(0.0);
    unit[i] = 1.0;
    set_correlations_3a(unit, moved);
    for (int c = 0; c < 36; ++c)
      p.derivatives[i][kFirstCorrelationCoordinate + c] = moved[c] - base[c];
  }
  return p;
}

ModelPoint model_point_3b(std::span<const double> xall) {
  require_parameters(xall, static_cast<std::size_t>(kParameters3b));
  ModelPoint p;
  p.derivatives.assign(static_cast<std::size_t>(kParameters3b), ModelCoordinates{});
  set_moments(xall, kPathParameters, p);
  loomkin_parms parms{};
  const auto paths = xall.first<kPathParameters>();
  rhinit(paths, parms);
  set_correlations_3b(parms,
                      std::span<double, 36>(p.values.data() + kFirstCorrelationCoordinate, 36));
  PathDerivatives d;
  path_derivatives(paths, d);
  // The source is indexed cell first, the target parameter first, so the indices swap.
  for (int k = 0; k < kPathParameters; ++k)
    for (int c = 0; c < 36; ++c)
      p.derivatives[k][kFirstCorrelationCoordinate + c] = d.correlations[c][k];
  return p;
}

}  // namespace loomkin::models
