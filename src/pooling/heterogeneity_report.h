// Pooling the estimates table by group, with the heterogeneity report and the
// file of pooled estimates.
#pragma once

#include <string_view>

namespace loomkin::pooling {

inline constexpr int kNoUnit = -1;

// The units of a heterogeneity run; `estimates` is kNoUnit when the table is
// already filled.
struct HeterogeneityUnits {
  int estimates = kNoUnit;
  int report = 0;
  int descriptions = 0;
  int pooled = 0;
};

// Refuses, with a console message headed by `routine` ("RDCORR"), a report or
// pooled-estimates unit that is an input unit or the other output unit: the
// pooled-estimates file is rewound and closed, so a shared unit would lose data.
void check_heterogeneity_units(std::string_view routine, const HeterogeneityUnits& units);

// Pools every group of the table by Fisher's z in table order, writes one
// line per group to the report and to the pooled-estimates file (rewound,
// then closed), and leaves one pooled estimate per group at the front of the
// table. Descriptions come from the descriptions file after its three heading
// records. Stops on a table that is not usable (count outside 0..60, a value
// that is not finite).
void pooljs(const HeterogeneityUnits& units);

}  // namespace loomkin::pooling
