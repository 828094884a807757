/*
 * Composes the console line for a fault and stops the run once it is printed; only the reason is
 * escaped, label and file name go out as given.
 */
#include "input/stop_line.h"

#include <cstdio>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"

namespace loomkin::input {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte of 0x80 or above would compare as negative and be escaped;
    // cast, it passes unchanged, while a tab becomes \x09.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

std::string terse_pointer(int terse) {
  return " -- SEE THE TERSE REPORT " + io::unit_file_name(terse);
}

std::string stop_line(std::string_view label, std::string_view reason, int terse) {
  return std::string(label) + ": " + printable(reason) + terse_pointer(terse);
}

void stop_with_reason(std::string_view label, std::string_view reason, int terse) {
  host::message(stop_line(label, reason, terse));
  host::stop();
}

}  // namespace loomkin::input
