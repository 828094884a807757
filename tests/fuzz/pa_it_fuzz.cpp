// The PA and IT card parsers: the input is a section of analysis cards, read
// analysis by analysis for model 3A when its first byte is even, for model 3B
// otherwise.
#include "analysis_sections.h"
#include "fuzz_support.h"
#include "io/page_header.h"

using namespace loomkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const input::AnalysisUnits units{50, 52};
  const bool model3a = data[0] % 2 == 0;
  fuzz::run([&] {
    io::header(model3a ? "LOOM-3A" : "LOOM-3B", "VERSION 2/89");
    io::open(units.job, fuzz::write_scratch("job.txt", fuzz::bytes_of(data + 1, size - 1)),
             io::OpenStatus::old_file);
    io::open(units.terse, fuzz::scratch_file("terse.txt"), io::OpenStatus::unknown);
    if (model3a)
      fuzz::read_analyses_3a(units);
    else
      fuzz::read_analyses_3b(units);
  });
  return 0;
}
