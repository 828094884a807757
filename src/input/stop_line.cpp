/*
 * The console line is put together from its parts and sent to host::message before host::stop is
 * called, and stop_with_reason, being noreturn, relies on that call not coming back.
 */
#include "input/stop_line.h"

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"

namespace loomkin::input {

std::string terse_pointer(int terse) {
  return " -- SEE THE TERSE REPORT " + io::unit_file_name(terse);
}

std::string stop_line(std::string_view label, std::string_view reason, int terse) {
  return std::string(label) + ": " + std::string(reason) + terse_pointer(terse);
}

void stop_with_reason(std::string_view label, std::string_view reason, int terse) {
  host::message(stop_line(label, reason, terse));
  host::stop();
}

}  // namespace loomkin::input
