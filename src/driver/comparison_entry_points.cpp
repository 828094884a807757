// The exported routines of the comparison of a LOOM-3B analysis with the
// saturated LOOM-3A one, and of the diagnostics of single families, for
// hosts other than the command line.
#include <string>

#include "driver/family_diagnostics.h"
#include "driver/model_comparison.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "loomkin/driver.h"

namespace loomkin::driver {
namespace {

// famdgn_ sets this name and host_families_file() hands it on. It keeps its value for the life of
// the process, so one call of famdgn_ holds for later runs until another call replaces it; an
// empty text clears it.
std::string families_file_of_host;

}  // namespace

const std::string& host_families_file() { return families_file_of_host; }

}  // namespace loomkin::driver

using namespace loomkin;

extern "C" {

void loomcmp_(const loomkin_char* rec3a,
              const loomkin_char* rec3b,
              const int32_t* i,
              const int32_t* j,
              const loomkin_char* jsonf,
              const loomkin_char* reportf) {
  host::exported([&] {
    const driver::ComparisonOutcome outcome =
        driver::compare_record_files(std::string(host::terminated_text(rec3a)),
                                     std::string(host::terminated_text(rec3b)), *i, *j);
    // Stopping here, ahead of both writes, leaves a refused comparison without output files; past
    // this test the optional holds a value.
    if (!outcome.comparison) {
      host::message("COMPARE: REFUSED: " + outcome.refusal);
      host::stop();
    }
    // Both texts are built before the first file is written. An empty name skips its file, and a
    // failed write stops at once, so a failure on the report leaves the JSON file in place.
    for (const auto& [file, text] : {std::pair(std::string(host::terminated_text(jsonf)),
                                               driver::comparison_json(*outcome.comparison)),
                                     std::pair(std::string(host::terminated_text(reportf)),
                                               driver::comparison_report(*outcome.comparison))}) {
      if (file.empty() || driver::write_text_file(file, text)) continue;
      host::message("COMPARE: CANNOT WRITE THE FILE: " + file);
      host::stop();
    }
  });
}

void famdgn_(const loomkin_char* csvf) {
  host::exported([&] { driver::families_file_of_host = std::string(host::terminated_text(csvf)); });
}

}  // extern "C"
