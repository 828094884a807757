// The analysis programs LOOM-3A and LOOM-3B: one call runs one whole job.
#pragma once

#include <string>

#include "driver/analysis_loop.h"
#include "driver/job_files.h"
#include "driver/run_record.h"

namespace loomkin::driver {

// Runs a job; a fatal condition throws host::Stop. When it returns, normally
// or by a stop, the job's units are flushed and closed.
void run_job(Program program, const JobFileNames& names, const JobOptions& options = {});

// The same, filling `record` as the job goes on. A stop (or any other
// exception) is recorded, the record marked incomplete, and rethrown.
void run_job(Program program,
             const JobFileNames& names,
             RunRecord& record,
             const JobOptions& options = {});

// The same, writing the record as a JSON document to `record_path` when the
// job ends, normally or by a stop. The name is checked and the file created
// before the job's files are opened.
void run_job(Program program,
             const JobFileNames& names,
             const std::string& record_path,
             const JobOptions& options = {});

}  // namespace loomkin::driver
