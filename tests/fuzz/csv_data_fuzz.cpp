// The CSV data-file reader under an FM (CSV) card: the input is the data file.
#include "data_file_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  loomkin::fuzz::read_data_file(" (CSV) ID PO PH IN NAME", data, size);
  return 0;
}
