// A heterogeneity run on named files: the units are opened here and rdcorr
// does the rest.
#pragma once

#include <string>

namespace loomkin::pooling {

struct HeterogeneityFiles {
  std::string estimates, descriptions, report, pooled;
};

// Opens the two inputs (which must exist) and the two outputs (created or
// overwritten), refusing an output that is an input or the other output,
// and runs rdcorr. A stop leaves the units to the caller to close.
void run_heterogeneity(const HeterogeneityFiles& files);

}  // namespace loomkin::pooling
