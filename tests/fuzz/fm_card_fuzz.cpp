// The FM card parser on arbitrary card text (the card after "FM").
#include "fuzz_support.h"
#include "input/fm_card.h"
#include "input/variable_table.h"
#include "transform/eval.h"

using namespace loomkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kTerse = 52, kProlix = 53;
  fuzz::run([&] {
    input::initfm();
    transform::reset_job_state();
    io::open(kTerse, fuzz::scratch_file("terse.txt"), io::OpenStatus::unknown);
    io::open(kProlix, fuzz::scratch_file("prolix.txt"), io::OpenStatus::unknown);
    input::fmcard(fuzz::bytes_of(data, size), kTerse, kProlix);
  });
  return 0;
}
