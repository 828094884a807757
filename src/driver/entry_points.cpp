#include "driver/entry_points.h"

#include <string>

#include "driver/page_header.h"
#include "driver/text.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/job_reader.h"
#include "transform/eval.h"
#include "io/record_io.h"
#include "loomkin/driver.h"

namespace loomkin::driver {
namespace {

struct ProgramSettings {
  const char* title;
  const char* job_file_error;
  bool lists_job_file;
};

ProgramSettings settings_of(Program program) {
  if (program == Program::loom3a) return {"LOOM-3A", "LOOM-3A: ERROR IN JOB FILE", false};
  return {"LOOM-3B", "LOOM-3B: ERROR IN JOB FILE", true};
}

constexpr const char* kVersion = "VERSION 2/89";

// Flushes and closes the job's units however the job ends, so that what was
// written is on disk.
class UnitsClosedAtExit {
 public:
  explicit UnitsClosedAtExit(const JobUnits& units) : units_(units) {}
  UnitsClosedAtExit(const UnitsClosedAtExit&) = delete;
  UnitsClosedAtExit& operator=(const UnitsClosedAtExit&) = delete;
  ~UnitsClosedAtExit() {
    for (int unit : {units_.job, units_.data, units_.terse, units_.prolix}) {
      if (unit == io::kStdout || !io::inquire(unit).connected) continue;
      try {
        io::close(unit);
      } catch (const host::Stop&) {
        // already reported on standard error by the I/O layer
      }
    }
    io::flush(io::kStdout);
  }

 private:
  const JobUnits& units_;
};

void list_job_file(const JobUnits& units) {
  eject(units.terse);
  io::write(units.terse, "(' ',20('> '),'JOBFILE',20(' >'),/)");
  io::rewind(units.job);
  cpyfil(3, units.job, units.terse);
}

}  // namespace

void run_job(Program program, const JobFileNames& names) {
  const ProgramSettings settings = settings_of(program);
  header(settings.title, kVersion);
  JobUnits units;
  transform::reset_job_state();
  UnitsClosedAtExit closer(units);
  open_job_files(units, names);

  if (int ierr = input::loomin(units.job, units.data, units.terse, units.prolix); ierr != 0) {
    host::message(settings.job_file_error, ierr);
    host::stop();
  }

  run_analyses(program, units);

  if (settings.lists_job_file) list_job_file(units);
}

}  // namespace loomkin::driver

using namespace loomkin;

namespace {

driver::JobFileNames names_of(const char* job, const char* data, const char* terse,
                              const char* prolix) {
  auto name = [](const char* text) { return std::string(driver::c_text(text, driver::kFileNameWidth)); };
  return {name(job), name(data), name(terse), name(prolix)};
}

}  // namespace

extern "C" {

void loom3a_(const loomkin_char* jobf, const loomkin_char* dataf, const loomkin_char* tersef,
             const loomkin_char* prolxf) {
  host::exported([&] { driver::run_job(driver::Program::loom3a, names_of(jobf, dataf, tersef, prolxf)); });
}

void loom3b_(const loomkin_char* jobf, const loomkin_char* dataf, const loomkin_char* tersef,
             const loomkin_char* prolxf) {
  host::exported([&] { driver::run_job(driver::Program::loom3b, names_of(jobf, dataf, tersef, prolxf)); });
}

}  // extern "C"
