// The pedigree reader under FM (PEDIGREE) and FM (FAM) cards: the input is the
// data file, read under each card in turn.
#include "data_file_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  loomkin::fuzz::read_data_file(" (PEDIGREE) ID PO PH IN", data, size);
  loomkin::fuzz::read_data_file(" (FAM) ID PO PH", data, size);
  return 0;
}
