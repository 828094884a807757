/*
 * Owns the storage behind the estimates table, two global structs, and hands out views onto it. A
 * change made through one EstimatesTable therefore shows in the others, and nothing needs to be
 * written back. The assertions pin sizes and offsets, because the views and the structs must agree
 * on where each column lies.
 */
#include "pooling/estimates_table.h"

#include <cstddef>
#include <cstring>

loomkin_cordat1 cordat1_;
loomkin_corda2 corda2_;

static_assert(sizeof(double) == 8 && sizeof(std::int32_t) == 4);
static_assert(offsetof(loomkin_cordat1, r) == 0);
static_assert(offsetof(loomkin_cordat1, n) == 8 * 120);
static_assert(offsetof(loomkin_cordat1, speff) == 8 * 240);
static_assert(offsetof(loomkin_cordat1, group) == 8 * 300);
static_assert(offsetof(loomkin_cordat1, count) == 8 * 300 + 4 * 60);
static_assert(sizeof(loomkin_cordat1) == 8 * 300 + 4 * 61 + 4);  // tail padding to 8
static_assert(sizeof(loomkin_corda2) == 45 * 60);

namespace loomkin::pooling {

EstimatesTable estimates_table() {
  // The layout gives r and n room for 120 values each; the table views only the first 60.
  return EstimatesTable{
      std::span<double, kMaxEstimates>(cordat1_.r, kMaxEstimates),
      std::span<double, kMaxEstimates>(cordat1_.n, kMaxEstimates),
      std::span<double, kMaxEstimates>(cordat1_.speff),
      std::span<std::int32_t, kMaxEstimates>(cordat1_.group),
      cordat1_.count,
      std::span<char[kDescriptionWidth], kMaxEstimates>(corda2_.description),
  };
}

void EstimatesTable::set_description(int k, std::string_view text) const {
  std::size_t n = text.size() < kDescriptionWidth ? text.size() : kDescriptionWidth;
  // Blanks go in first, so a short text ends in blanks, with no terminating null.
  std::memset(description[k], ' ', kDescriptionWidth);
  std::memcpy(description[k], text.data(), n);
}

void EstimatesTable::move_estimate(int from, int to) const {
  // memcpy must not be given overlapping ranges, so a row is never copied onto itself.
  if (from == to) return;
  r[to] = r[from];
  n[to] = n[from];
  speff[to] = speff[from];
  group[to] = group[from];
  std::memcpy(description[to], description[from], kDescriptionWidth);
}

}  // namespace loomkin::pooling
