// A whole job file on a fixed small data file: the program's run of the job
// (model 3A when the first byte is even, 3B otherwise; the rest is the job
// file), then each reader of the job on its own, so that section 1 and both
// analysis sections are read whatever the program does with them.
#include "analysis_sections.h"
#include "driver/entry_points.h"
#include "driver/job_files.h"
#include "driver/page_header.h"
#include "fuzz_support.h"
#include "input/job_reader.h"
#include "input/variable_table.h"
#include "transform/eval.h"

using namespace loomkin;

namespace {

// Opens the job file and the two reports on the job's units.
driver::JobUnits open_units(const driver::JobFileNames& names) {
  const driver::JobUnits units;
  io::open(units.job, names.job, io::OpenStatus::old_file);
  io::open(units.data, names.data, io::OpenStatus::old_file);
  io::open(units.terse, names.terse, io::OpenStatus::unknown);
  io::open(units.prolix, names.prolix, io::OpenStatus::unknown);
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool model3a = data[0] % 2 == 0;
  const driver::JobFileNames names{fuzz::write_scratch("job.txt", fuzz::bytes_of(data + 1, size - 1)),
                                   fuzz::fixture_copy("families.dat"),
                                   fuzz::scratch_file("terse.txt"),
                                   fuzz::scratch_file("prolix.txt")};
  fuzz::run([&] {
    driver::run_job(model3a ? driver::Program::loom3a : driver::Program::loom3b, names);
  });
  fuzz::run([&] {
    driver::header("LOOM-3A", "VERSION 2/89");
    input::initfm();
    transform::reset_job_state();
    const driver::JobUnits units = open_units(names);
    input::loomin(units.job, units.data, units.terse, units.prolix);
  });
  for (int sections = 1; sections <= 2; ++sections) {
    fuzz::run([&] {
      const driver::JobUnits units = open_units(names);
      driver::advfil(units.job, sections);
      if (sections == 1)
        fuzz::read_analyses_3a({units.job, units.terse});
      else
        fuzz::read_analyses_3b({units.job, units.terse});
    });
  }
  return 0;
}
