// Merging the two children classes of family data into one (poolfd) and
// splitting them again (unplfd), in place, family by family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace loomkin::pooling {

// Class counts of the two layouts.
inline constexpr std::int32_t kEightClasses = 8;
inline constexpr std::int32_t kSixClasses = 6;
// The children values of one family are rearranged through a buffer this large.
inline constexpr int kMaxChildrenValues = 30;

// The caller's family arrays: counts is NFV(ldn, families), column-major
// (column f holds family f's eight counts, rows 7 and 8 the class B counts in
// both layouts); values holds the families one after another.
struct FamilyArrays {
  int families = 0;
  int ldn = 0;
  std::span<std::int32_t> counts;
  std::span<float> values;
};

// Number of values the counts describe (rows 1 to 8 with eight classes, 1 to
// 6 with six), negative counts taken as 0; 0 when ldn < 8 or the counts do
// not cover the families.
std::size_t described_values(std::int32_t classes,
                             int families,
                             int ldn,
                             std::span<const std::int32_t> counts);

// Both check every family before moving a value and stop, with nothing
// rewritten, on a wrong class count, ldn < 8, a negative count, a children
// class with more indices than phenotypes, more than 30 children values, or
// arrays shorter than the counts. `classes` must be 8 (poolfd) or 6
// (unplfd) and becomes 6 or 8.
void poolfd(std::int32_t& classes, const FamilyArrays& arrays);
void unplfd(std::int32_t& classes, const FamilyArrays& arrays);

}  // namespace loomkin::pooling
