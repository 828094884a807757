#include "input/parameter_tables.h"

#include <array>

namespace loomkin::input {
namespace {

// Means, variances, then the familial correlations: the twelve correlations
// among the six variables, then the sibling correlations of PC and IC and the
// child's own PC-IC correlation.
constexpr std::array<std::string_view, kModel3aParameters> kNames3a = {
    "UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF", "VPM", "VIM",
    "VPC", "VIC", "R12", "R13", "R14", "R15", "R16", "R23", "R24", "R25",
    "R26", "R34", "R35", "R36", "R45", "R46", "R56", "R55", "R66", "R65"};

constexpr std::array<double, kModel3aParameters> kInitial3a = {0, 0, 0, 0, 0, 0,  // means
                                                               1, 1, 1, 1, 1, 1,  // variances
                                                               0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr std::array<double, 2 * kModel3aParameters> kBounds3a = {
    // lower
    -1000, -1000, -1000, -1000, -1000, -1000, 0, 0, 0, 0, 0, 0,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    // upper
    1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The fourteen path coefficients of transmission, then the means and
// variances of the six variables.
constexpr std::array<std::string_view, kModel3bParameters> kNames3b = {
    "H  ", "C  ", "Y  ", "Z  ", "M  ", "U  ", "P  ", "FF ", "FM ", "B  ", "I  ", "V  ", "J  ",
    "W  ", "UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF", "VPM", "VIM", "VPC", "VIC"};

constexpr std::array<double, kModel3bParameters> kInitial3b = {
    0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1,  // H C Y Z M U P FF FM B I V J W
    0, 0, 0, 0, 0, 0,                          // means
    1, 1, 1, 1, 1, 1};                         // variances

constexpr std::array<double, 2 * kModel3bParameters> kBounds3b = {
    // lower
    0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0,  //
    -1000, -1000, -1000, -1000, -1000, -1000, 0, 0, 0, 0, 0, 0,
    // upper
    1, 1, 5, 5, 1, 1, 1, 1, 1, 1, 1, 5, 1, 5,  //
    1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};

constexpr bool all_of_name_length(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (name.size() != kParameterNameLength) return false;
  }
  return true;
}
static_assert(all_of_name_length(kNames3a) && all_of_name_length(kNames3b));

}  // namespace

const ModelParameters& model3a_parameters() {
  static const ModelParameters table{kModel3aParameters, kNames3a, kInitial3a, kBounds3a};
  return table;
}

const ModelParameters& model3b_parameters() {
  static const ModelParameters table{kModel3bParameters, kNames3b, kInitial3b, kBounds3b};
  return table;
}

}  // namespace loomkin::input
