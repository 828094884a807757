// The analysis programs LOOM-3A and LOOM-3B: one call runs one whole job.
#pragma once

#include "driver/analysis_loop.h"
#include "driver/job_files.h"

namespace loomkin::driver {

// Runs a job; a fatal condition throws host::Stop. When it returns, normally
// or by a stop, the job's units are flushed and closed.
void run_job(Program program, const JobFileNames& names);

}  // namespace loomkin::driver
