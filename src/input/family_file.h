// The reader of list-directed family files: families already grouped, each
// as its counts per variable followed by its values.
#pragma once

#include <cstdint>
#include <span>

namespace loomkin::input {

// The caller's arrays: counts holds NFV(ldn, max_families) column-major and
// values the room for every value.
struct FamilyFileTarget {
  std::span<std::int32_t> counts;
  int ldn = 0;
  int max_families = 0;
  std::span<float> values;
};

struct FamilyFileContents {
  int variables = 0;  // NV
  int families = 0;   // NFAM
};

// Reads the family file on unit `uin` into `target`, writes the summary line
// to `uout`; stops the run on an empty file, a limit or a malformed family.
FamilyFileContents getfam(const FamilyFileTarget& target, int uin, int uout);

}  // namespace loomkin::input
