// The estimates of named correlations taken from run records (the JSON
// documents of `loomkin 3a ... --json FILE`), for the heterogeneity test.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace loomkin::pooling {

struct RecordSelection {
  std::vector<std::string> records;  // file names, one run each
  std::vector<std::string> names;    // correlations of model 3A: R12 ... R65
  std::optional<int> analysis;       // 1-based; needed when a record holds several
};

struct RecordEstimate {
  int run = 0;   // 1-based place of the record in the selection
  int group = 0;  // 1-based place of the name in the selection
  int analysis = 0;
  std::string record;
  std::string name;
  double estimate = 0;
  double standard_error = 0;
  double sample_size = 0;  // the effective sample size of the report
};

// Reads every record and takes the named correlations of the chosen analysis,
// run after run, each run's names in the selection's order. Stops with a
// message naming the record and what is wrong: a file that cannot be read or
// is not a run record, a record that is not of LOOM-3A, an analysis that is
// missing, ambiguous or was not fitted, a name that is not a correlation, or
// one that was not estimated or has no standard error or sample size.
std::vector<RecordEstimate> read_record_estimates(const RecordSelection& selection);

}  // namespace loomkin::pooling
