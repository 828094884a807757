// A whole job file on a fixed small data file, run by the program: model 3A
// when the first byte is even, 3B otherwise; the rest is the job file.
#include "driver/entry_points.h"
#include "fuzz_support.h"

using namespace loomkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool model3a = data[0] % 2 == 0;
  const driver::JobFileNames names{
      fuzz::write_scratch("job.txt", fuzz::bytes_of(data + 1, size - 1)),
      fuzz::fixture_copy("families.dat"), fuzz::scratch_file("terse.txt"),
      fuzz::scratch_file("prolix.txt")};
  fuzz::run(
      [&] { driver::run_job(model3a ? driver::Program::loom3a : driver::Program::loom3b, names); });
  return 0;
}
