// The data-file reader under a fixed FM card: the input is the data file.
#include "data_file_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  loomkin::fuzz::read_data_file(" (F4.0,1X,I1,1X,F6.2,1X,F5.1,1X,A3) ID PO PH IN NAME", data, size);
  return 0;
}
