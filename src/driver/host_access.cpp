// Host access to the units: a host reads the files the library leaves
// connected only after their records have been flushed.
#include "host/boundary.h"
#include "io/record_io.h"
#include "loomkin/driver.h"

using namespace loomkin;

// libf2c flushes every unit at once.
extern "C" void flush_units_(void) {
  host::exported([] { io::flush(io::kStdout); });
}
