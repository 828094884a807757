// The families of the family data area, read back for comparison in tests.
#pragma once

#include <array>
#include <ostream>
#include <vector>

#include "input/family_assembly.h"

namespace loomkin::input {

struct StoredFamily {
  // One count per variable; they tell how values is divided, since the values of all variables lie
  // there end to end.
  std::array<int, kFamilyVariables> counts;
  std::vector<float> values;
  bool operator==(const StoredFamily&) const = default;
};

inline void PrintTo(const StoredFamily& f, std::ostream* out) {
  *out << "{counts";
  for (int c : f.counts) *out << ' ' << c;
  *out << "; values";
  for (float v : f.values) *out << ' ' << v;
  *out << '}';
}

inline std::vector<StoredFamily> stored_families() {
  std::vector<StoredFamily> families;
  // Runs on across variables and families without a reset, because x is packed: a first family
  // with counts 2 and 1 takes x[0] to x[2], and the next begins at x[3].
  std::size_t next = 0;
  for (int f = 0; f < famdat_.nfam; ++f) {
    StoredFamily family;
    for (int v = 0; v < kFamilyVariables; ++v) {
      family.counts[v] = famdat_.nfv[f][v];
      for (int k = 0; k < family.counts[v]; ++k) family.values.push_back(famdat_.x[next++]);
    }
    families.push_back(family);
  }
  return families;
}

}  // namespace loomkin::input
