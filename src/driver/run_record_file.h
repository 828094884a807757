// The file a run's record is written to as JSON.
#pragma once

#include <string>

#include "driver/job_files.h"
#include "driver/run_record.h"

namespace loomkin::driver {

class RunRecordFile {
 public:
  // Refuses (stops the run) a name that is one of the job's four files, and
  // a file that cannot be created: both before the job opens its files, so
  // that no long run ends without its record.
  RunRecordFile(std::string path, const JobFileNames& names);

  // Writes the document in place of the file's contents; false when that
  // failed (the file then holds no partial document under its name).
  [[nodiscard]] bool write(const RunRecord& record) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace loomkin::driver
