// Pooling the estimates table by group, with the heterogeneity report and the
// file of pooled estimates.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

namespace loomkin::pooling {

inline constexpr int kNoUnit = -1;

// The units of a heterogeneity run; `estimates` is kNoUnit when the table is
// already filled, `descriptions` when the table already holds the
// descriptions, `pooled` when no pooled-estimates file is written.
struct HeterogeneityUnits {
  int estimates = kNoUnit;
  int report = 0;
  int descriptions = 0;
  int pooled = 0;
};

// Chi-square sums and degrees of freedom of one group, or of all groups.
struct Heterogeneity {
  double r_chi2 = 0;
  double z_chi2 = 0;
  int pairs = 0;    // degrees of freedom
  int z_pairs = 0;  // pairs in the z-scale sum

  bool all_on_z_scale() const { return z_pairs == pairs; }
};

// One group as pooled: its number and its chi-squares.
struct PooledGroup {
  int group = 0;
  Heterogeneity heterogeneity;
};

struct PooledGroups {
  std::vector<PooledGroup> groups;  // in the order of the report
  Heterogeneity total;
};

// Refuses, with a console message headed by `routine` ("RDCORR"), a report or
// pooled-estimates unit that is an input unit or the other output unit: the
// pooled-estimates file is rewound and closed, so a shared unit would lose data.
void check_heterogeneity_units(std::string_view routine, const HeterogeneityUnits& units);

// Stops, with a console message headed by `routine`, when a unit a caller of
// the exported routines passes is negative: kNoUnit is for the library's own
// runs, never a caller's.
void require_caller_units(std::string_view routine, std::initializer_list<int> units);

// Pools every group of the table by Fisher's z in table order, writes one
// line per group to the report and to the pooled-estimates file (rewound,
// then closed), and leaves one pooled estimate per group at the front of the
// table. Descriptions come from the descriptions file after its three heading
// records. Stops on a table that is not usable (count outside 0..60, a value
// that is not finite).
PooledGroups pooljs(const HeterogeneityUnits& units);

}  // namespace loomkin::pooling
