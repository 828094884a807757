// The data-file reader under a fixed FM card: the input is the data file.
#include "fuzz_support.h"
#include "input/data_reader.h"
#include "input/fm_card.h"
#include "input/variable_table.h"
#include "transform/eval.h"

using namespace loomkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kData = 51, kTerse = 52, kProlix = 53;
  fuzz::run([&] {
    input::initfm();
    transform::reset_job_state();
    io::open(kTerse, fuzz::scratch_file("terse.txt"), io::OpenStatus::unknown);
    io::open(kProlix, fuzz::scratch_file("prolix.txt"), io::OpenStatus::unknown);
    if (!input::fmcard(" (F4.0,1X,I1,1X,F6.2,1X,F5.1,1X,A3) ID PO PH IN NAME", kTerse, kProlix))
      std::abort();
    io::open(kData, fuzz::write_scratch("data.txt", fuzz::bytes_of(data, size)),
             io::OpenStatus::old_file);
    input::readat(kData, kTerse);
  });
  return 0;
}
