// The estimates table of the heterogeneity test (cordat1_ with the
// descriptions in corda2_) seen as typed rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "loomkin/pooling.h"

namespace loomkin::pooling {

inline constexpr int kMaxEstimates = 60;
inline constexpr int kDescriptionWidth = 45;
inline constexpr std::string_view kNoDescription = "<NO DESCRIPTION>";

struct EstimatesTable {
  std::span<double, kMaxEstimates> r;
  std::span<double, kMaxEstimates> n;
  std::span<double, kMaxEstimates> speff;
  std::span<std::int32_t, kMaxEstimates> group;
  std::int32_t& count;
  std::span<char[kDescriptionWidth], kMaxEstimates> description;

  std::string_view description_of(int k) const {
    return std::string_view(description[k], kDescriptionWidth);
  }
  // Blank-pads or truncates `text` into the description of estimate k.
  void set_description(int k, std::string_view text) const;
  // Moves estimate `from` (with its extra value and description) to `to`.
  void move_estimate(int from, int to) const;
};

EstimatesTable estimates_table();

}  // namespace loomkin::pooling
