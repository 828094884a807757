// What an analysis program does once its data are read: the family summary
// and default estimates, then every analysis of its section in turn.
#pragma once

#include <string>

#include "driver/job_files.h"
#include "driver/profile_analysis.h"

#include <cstdint>
#include <vector>
#include "driver/run_record.h"

namespace loomkin::driver {

enum class Program { loom3a, loom3b };

// Settings of a whole job that its cards do not hold.
struct JobOptions {
  bool polish = true;  // false: every analysis as with POLISH=0 on its IT card
  int starts = 0;      // above 0: every analysis fitted from this many starts, as NSTART
  // Not empty: the diagnostics of single families of every fitted analysis
  // go to this CSV file, and their summary to the terse report.
  std::string families_file;
  ProfileRequest profile;  // not empty: the profile intervals of every analysis
  // When given, receives the count vectors of the job's families (six per
  // family: PF IF PM IM PC IC) once its data are read.
  std::vector<std::int32_t>* family_counts = nullptr;
};

// Summarizes the families, positions the job file on the program's analysis
// section and reads (and fits) one analysis after another until none is left,
// keeping in `record` the family summary and every analysis.
void run_analyses(Program program,
                  const JobUnits& units,
                  RunRecord& record,
                  const JobOptions& options = {});

}  // namespace loomkin::driver
