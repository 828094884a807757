// The constant parameter tables of models 3A and 3B: names, initial values
// and bounds, in the layout the routines of the models take them.
#pragma once

#include <span>
#include <string_view>

namespace loomkin::input {

inline constexpr int kModel3aParameters = 30;
inline constexpr int kModel3bParameters = 26;
inline constexpr int kParameterNameLength = 3;

// The parameters of one model.
struct ModelParameters {
  int count;  // NALL
  // Names of three characters each, blank-padded.
  std::span<const std::string_view> names;
  // Model 3A: the parameter vector as the library loads it; model 3B: the
  // default estimates before the data fill in the means and variances.
  std::span<const double> initial;
  // BND(count, 2) column by column: the lower bounds, then the upper bounds.
  std::span<const double> bounds;

  // The name of parameter i (1-based), blank-padded to three characters.
  std::string_view name(int i) const { return names[static_cast<std::size_t>(i - 1)]; }
  double lower(int i) const { return bounds[static_cast<std::size_t>(i - 1)]; }
  double upper(int i) const { return bounds[static_cast<std::size_t>(count + i - 1)]; }
};

const ModelParameters& model3a_parameters();
const ModelParameters& model3b_parameters();

}  // namespace loomkin::input
