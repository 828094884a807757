// The benchmarks' data: families shaped like a full family area, drawn with a
// fixed seed. Each family has both parents and one to five children; every
// index value, and one phenotype in twenty, is missing with a given rate.
// The values are independent standard normals: the cost of an evaluation
// does not depend on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "input/family_assembly.h"
#include "loomkin/input.h"
#include "models/family_likelihood.h"

namespace loomkin::bench {

struct SimulatedFamilies {
  std::vector<float> values;
  std::vector<std::int32_t> counts;
  std::int32_t families = 0;
  models::FamilyData view() const { return {values, counts, families}; }
  // Puts the families into the family data area, where the model functions
  // read them.
  void store_in_family_area() const {
    const loomkin::input::FamilyAreaWriter area;
    area.family_count() = families;
    std::ranges::copy(counts, area.counts().begin());
    std::ranges::copy(values, area.values().begin());
  }
};

inline SimulatedFamilies simulate_families(std::int32_t max_families,
                                           std::size_t max_values,
                                           std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution index_missing(0.05), phenotype_missing(0.05);
  std::uniform_int_distribution<int> children(1, 5);
  std::normal_distribution<float> value;
  SimulatedFamilies out;
  while (out.families < max_families) {
    std::int32_t c[6] = {};
    for (int parent : {0, 2}) {
      c[parent] = phenotype_missing(rng) ? 0 : 1;
      c[parent + 1] = c[parent] == 1 && !index_missing(rng) ? 1 : 0;
    }
    c[4] = children(rng);
    for (int k = 0; k < c[4]; ++k) c[5] += index_missing(rng) ? 0 : 1;
    const std::size_t n = static_cast<std::size_t>(c[0] + c[1] + c[2] + c[3] + c[4] + c[5]);
    if (out.values.size() + n > max_values) break;
    out.counts.insert(out.counts.end(), c, c + 6);
    for (std::size_t k = 0; k < n; ++k) out.values.push_back(value(rng));
    ++out.families;
  }
  return out;
}

// The families of the benchmarks: about 2,000 families and 19,000 values,
// as many as the family data area holds.
inline const SimulatedFamilies& full_family_area() {
  static const SimulatedFamilies data = simulate_families(2000, 20000, 1989);
  return data;
}

}  // namespace loomkin::bench
