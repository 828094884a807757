// The family-file reader: the input is the family file, read into arrays of
// exactly the library's capacity so that a write past them is caught.
#include <vector>

#include "fuzz_support.h"
#include "input/family_assembly.h"
#include "input/family_file.h"

using namespace loomkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kIn = 41, kOut = 42;
  constexpr int kLdn = input::kFamilyVariables;
  static std::vector<std::int32_t> counts(kLdn * input::kMaxFamilies);
  static std::vector<float> values(input::kMaxStoredValues);
  fuzz::run([&] {
    io::open(kIn, fuzz::write_scratch("families.txt", fuzz::bytes_of(data, size)),
             io::OpenStatus::old_file);
    io::open(kOut, fuzz::scratch_file("summary.txt"), io::OpenStatus::unknown);
    input::getfam({counts, kLdn, input::kMaxFamilies, values}, kIn, kOut);
  });
  return 0;
}
