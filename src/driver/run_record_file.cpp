/*
 * Reserves the path of a run's record and later fills it. The constructor leaves an empty file
 * there or stops the run. Each write then replaces the whole file, so repeated calls leave the
 * latest document.
 */
#include "driver/run_record_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/console.h"
#include "host/stop.h"

namespace loomkin::driver {
namespace {

[[noreturn]] void refuse(const std::string& what, const std::string& path) {
  host::message("RUN RECORD: " + what + ": " + path);
  host::stop();
}

}  // namespace

RunRecordFile::RunRecordFile(std::string path, const JobFileNames& names)
    : path_(std::move(path)) {
  if (path_.empty()) refuse("NO FILE NAME", path_);
  for (const std::string* other : {&names.job, &names.data, &names.terse, &names.prolix})
    if (same_file(path_, *other)) refuse("THE RECORD FILE IS ONE OF THE JOB'S FILES", path_);
  std::ofstream probe(path_, std::ios::out | std::ios::trunc);
  if (!probe) refuse("CANNOT CREATE THE FILE", path_);
}

bool RunRecordFile::write(const RunRecord& record) const {
  // Written beside the target and renamed over it, so that a reader never
  // sees half a document.
  const std::string partial = path_ + ".partial";
  {
    std::ofstream out(partial, std::ios::out | std::ios::trunc | std::ios::binary);
    out << run_record_json(record);
    // Flushes the buffer, so that a write error such as a full disk shows in the test below.
    out.close();
    if (!out) {
      std::remove(partial.c_str());
      return false;
    }
  }
  // The error_code form reports a failed rename instead of throwing.
  std::error_code error;
  std::filesystem::rename(partial, path_, error);
  if (error) std::remove(partial.c_str());
  return !error;
}

}  // namespace loomkin::driver
