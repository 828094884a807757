/*
 * Carries one job from its four file names to its reports and, on request, a run record. The
 * exported routines turn the host's texts into names and options and call one of three nested
 * run_job overloads: the outermost owns the record file, the middle one fills the record and notes
 * how the job ended, and run_steps opens the units, reads the job and runs its analyses. Stops
 * travel up through these layers as exceptions, each layer adding its part and rethrowing.
 * Settings made by loompr_ and famdgn_ stay in the process and reach only the recording variants.
 */
#include "driver/entry_points.h"

#include <exception>
#include <optional>
#include <string>

#include "driver/family_diagnostics.h"
#include "driver/run_record_file.h"
#include "driver/run_recorder.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/interrupt.h"
#include "host/stop.h"
#include "input/analysis_options.h"
#include "input/family_store.h"
#include "input/job_reader.h"
#include "input/stop_line.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/driver.h"
#include "transform/eval.h"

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
  // Runs during unwinding too, so no host::Stop from a close may leave it: a second exception
  // would end the process. Units that were never connected are skipped, and standard output is
  // flushed but stays open.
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
  // A reference, not a copy: the guard is made before the files are opened and has to see the unit
  // numbers as they stand at the end. The JobUnits object must therefore outlive it.
  const JobUnits& units_;
};

void list_job_file(const JobUnits& units) {
  io::eject(units.terse);
  io::write(units.terse, "(' ',20('> '),'JOBFILE',20(' >'),/)");
  // The job file has already been read by this point, so it is taken back to its start before the
  // copy.
  io::rewind(units.job);
  cpyfil(3, units.job, units.terse);
}

void run_steps(Program program,
               const JobFileNames& names,
               RunRecord& record,
               const JobOptions& options) {
  const ProgramSettings settings = settings_of(program);
  io::header(settings.title, kVersion);
  JobUnits units;
  transform::reset_job_state();
  // Made before open_job_files, so that a stop halfway through the opening still closes the units
  // already connected.
  UnitsClosedAtExit closer(units);
  open_job_files(units, names);

  input::DataCounts counts;
  std::string reason;
  if (input::loomin(units.job, units.data, units.terse, units.prolix, &counts, &reason) != 0)
    input::stop_with_reason(settings.job_file_error, reason, units.terse);
  record.data = data_record(counts);
  // The caller gets its own copy, since the family store is scoped to the run by the
  // FamilyCapacityScope in run_job. Only the first six counts per family are taken, 18 for 3
  // families, whatever the length of the store's array.
  if (options.family_counts != nullptr) {
    const input::JobFamilies families = input::job_families();
    options.family_counts->assign(
        families.counts.begin(),
        families.counts.begin() + 6 * static_cast<std::ptrdiff_t>(families.families));
  }

  run_analyses(program, units, record, options);

  // Comes after the analyses, so the listing ends the terse report; a stop in an earlier step
  // leaves it out.
  if (settings.lists_job_file) list_job_file(units);
}

}  // namespace

void run_job(Program program, const JobFileNames& names, input::FamilyCapacity capacity,
             const JobOptions& options) {
  RunRecord record;
  run_job(program, names, record, capacity, options);
}

void run_job(Program program,
             const JobFileNames& names,
             RunRecord& record,
             input::FamilyCapacity capacity,
             const JobOptions& options) {
  // Has to stay alive until run_steps returns, because the families are read and used under this
  // capacity.
  const input::FamilyCapacityScope families(capacity);
  // Clears whatever an earlier run left in the caller's record, so that an old stop or old
  // analyses cannot mix with the new ones.
  record = RunRecord{};
  record.program = settings_of(program).title;
  record.version = kVersion;
  record.files = names;
  // The handlers are tried in order, so the specific types stand before std::exception, which
  // takes the remaining standard errors. Each one only notes the reason and rethrows the same
  // exception; what was recorded before the stop is kept.
  try {
    run_steps(program, names, record, options);
  } catch (const host::Interrupted&) {
    record.stop = StopRecord{"INTERRUPTED", "the run was interrupted"};
    throw;
  } catch (const host::Stop& stop) {
    record.stop = StopRecord{stop.text(), stop.what()};
    throw;
  } catch (const std::exception& error) {
    record.stop = StopRecord{"INTERNAL ERROR", error.what()};
    throw;
  }
  // Reached only when run_steps returned normally.
  record.complete = true;
}

void run_job(Program program,
             const JobFileNames& names,
             const std::string& record_path,
             input::FamilyCapacity capacity,
             const JobOptions& options) {
  // Made before the job starts, so that a bad record name stops the run before any analysis is
  // computed.
  const RunRecordFile file(record_path, names);
  RunRecord record;
  try {
    run_job(program, names, record, capacity, options);
  } catch (...) {
    // The stop goes on to the caller; a record that cannot be written is
    // only reported beside it.
    if (!file.write(record))
      host::report_error_line("RUN RECORD: CANNOT WRITE THE FILE: " + file.path());
    throw;
  }
  // Here no other stop is under way, so a record that cannot be written becomes the stop itself,
  // although the job's reports are finished.
  if (!file.write(record)) {
    host::message("RUN RECORD: CANNOT WRITE THE FILE: " + file.path());
    host::stop();
  }
}

}  // namespace loomkin::driver

using namespace loomkin;

namespace {

// The four names of the analysis programs' arguments: 60 characters each.
driver::JobFileNames names_of(const char* job, const char* data, const char* terse,
                              const char* prolix) {
  auto name = [](const char* text) {
    return std::string(host::c_text(text, host::kFileNameWidth));
  };
  return {name(job), name(data), name(terse), name(prolix)};
}

// The names of the recording variants: NUL-terminated, of any length.
driver::JobFileNames terminated_names_of(const char* job, const char* data, const char* terse,
                                         const char* prolix) {
  auto name = [](const char* text) { return std::string(host::terminated_text(text)); };
  return {name(job), name(data), name(terse), name(prolix)};
}

// The profile intervals a host asked for with loompr_.
driver::ProfileRequest& host_profile() {
  // One request for the whole process: loompr_ replaces it and host_options copies it into each
  // recording run, so it holds for later runs too.
  static driver::ProfileRequest request;
  return request;
}

// The options a host passes to the recording variants.
driver::JobOptions host_options(std::int32_t ipolsh, std::int32_t nstart) {
  // Both ends are allowed: 0 and kMaxStarts pass, -1 stops.
  if (nstart < 0 || nstart > input::kMaxStarts) {
    host::message("LOOM: NSTART MUST BE FROM 0 TO 100", nstart);
    host::stop();
  }
  driver::JobOptions options;
  options.polish = ipolsh != 0;
  options.starts = nstart;
  options.families_file = driver::host_families_file();
  options.profile = host_profile();
  return options;
}

}  // namespace

extern "C" {
void loompr_(const loomkin_char* names, const double* level) {
  host::exported([&] {
    const std::string_view text = host::terminated_text(names);
    // Blank names leave this request as constructed, and it then replaces the one from an earlier
    // call.
    driver::ProfileRequest request;
    if (text.find_first_not_of(' ') != std::string_view::npos) {
      std::string problem;
      const std::optional<driver::ProfileRequest> read = driver::profile_request(text, problem);
      if (!read) {
        host::message("LOOMPR: NAMES MUST BE ALL OR PARAMETER NAMES SEPARATED BY COMMAS");
        host::stop();
      }
      request = *read;
    }
    // A level outside the open interval is ignored, not refused: 0.9 is taken, while 0, 1, 95 or a
    // NaN keep the level the request already has.
    if (*level > 0.0 && *level < 1.0) request.level = *level;
    // Assigned last, so names that cannot be read stop the call with the earlier request
    // unchanged.
    host_profile() = request;
  });
}


// Takes fixed-width names, reads into the family data area and stops at its limits. It passes no
// options, so requests made through loompr_ or famdgn_ have no effect on it.
void loom3a_(const loomkin_char* jobf,
             const loomkin_char* dataf,
             const loomkin_char* tersef,
             const loomkin_char* prolxf) {
  host::exported([&] {
    driver::run_job(driver::Program::loom3a, names_of(jobf, dataf, tersef, prolxf),
                    input::FamilyCapacity::area);
  });
}

void loom3b_(const loomkin_char* jobf,
             const loomkin_char* dataf,
             const loomkin_char* tersef,
             const loomkin_char* prolxf) {
  host::exported([&] {
    driver::run_job(driver::Program::loom3b, names_of(jobf, dataf, tersef, prolxf),
                    input::FamilyCapacity::area);
  });
}

// The options are checked while the arguments are evaluated, so an nstart out of range stops
// before the record file or any job file is touched.
void loom3aj_(const loomkin_char* jobf,
              const loomkin_char* dataf,
              const loomkin_char* tersef,
              const loomkin_char* prolxf,
              const loomkin_char* jsonf,
              const int32_t* ipolsh,
              const int32_t* nstart) {
  host::exported([&] {
    driver::run_job(driver::Program::loom3a, terminated_names_of(jobf, dataf, tersef, prolxf),
                    std::string(host::terminated_text(jsonf)), input::FamilyCapacity::unlimited,
                    host_options(*ipolsh, *nstart));
  });
}

void loom3bj_(const loomkin_char* jobf,
              const loomkin_char* dataf,
              const loomkin_char* tersef,
              const loomkin_char* prolxf,
              const loomkin_char* jsonf,
              const int32_t* ipolsh,
              const int32_t* nstart) {
  host::exported([&] {
    driver::run_job(driver::Program::loom3b, terminated_names_of(jobf, dataf, tersef, prolxf),
                    std::string(host::terminated_text(jsonf)), input::FamilyCapacity::unlimited,
                    host_options(*ipolsh, *nstart));
  });
}

}  // extern "C"
