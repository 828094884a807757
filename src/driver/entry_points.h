// The analysis programs LOOM-3A and LOOM-3B: one call runs one whole job.
#pragma once

#include <string>

#include "driver/analysis_loop.h"
#include "driver/job_files.h"
#include "driver/run_record.h"
#include "input/family_store.h"

namespace loomkin::driver {

// Runs a job; a fatal condition throws host::Stop. When it returns, normally
// or by a stop, the job's units are flushed and closed. The families are
// read into a store that grows (`unlimited`, memory the only limit; the
// family data area holds them afterwards only when they fit it) or into the
// family data area, stopping at its limits (`area`, the exported programs).
void run_job(Program program,
             const JobFileNames& names,
             input::FamilyCapacity capacity = input::FamilyCapacity::unlimited,
             const JobOptions& options = {});

// The same, filling `record` as the job goes on. A stop (or any other
// exception) is recorded, the record marked incomplete, and rethrown.
void run_job(Program program,
             const JobFileNames& names,
             RunRecord& record,
             input::FamilyCapacity capacity = input::FamilyCapacity::unlimited,
             const JobOptions& options = {});

// The same, writing the record as a JSON document to `record_path` when the
// job ends, normally or by a stop. The name is checked and the file created
// before the job's files are opened.
void run_job(Program program,
             const JobFileNames& names,
             const std::string& record_path,
             input::FamilyCapacity capacity = input::FamilyCapacity::unlimited,
             const JobOptions& options = {});

}  // namespace loomkin::driver
