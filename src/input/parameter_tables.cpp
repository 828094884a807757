#include "input/parameter_tables.h"

#include <array>

namespace loomkin::input {
namespace {

// Means, variances, then the familial correlations: the twelve correlations
// among the six variables, then the sibling correlations of PC and IC and the
// child's own PC-IC correlation.
constexpr std::string_view kNames3a =
    "UPFUIFUPMUIMUPCUICVPFVIFVPMVIMVPCVIC"
    "R12R13R14R15R16R23R24R25R26R34R35R36R45R46R56R55R66R65";

constexpr std::array<double, kModel3aParameters> kInitial3a = {
    0, 0, 0, 0, 0, 0,  // means
    1, 1, 1, 1, 1, 1,  // variances
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr std::array<double, 2 * kModel3aParameters> kBounds3a = {
    // lower
    -1000, -1000, -1000, -1000, -1000, -1000, 0, 0, 0, 0, 0, 0,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    // upper
    1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The fourteen path coefficients of transmission, then the means and
// variances of the six variables.
constexpr std::string_view kNames3b =
    "H  C  Y  Z  M  U  P  FF FM B  I  V  J  W  "
    "UPFUIFUPMUIMUPCUICVPFVIFVPMVIMVPCVIC";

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

static_assert(kNames3a.size() == kModel3aParameters * kParameterNameLength);
static_assert(kNames3b.size() == kModel3bParameters * kParameterNameLength);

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
