// Console messages with the semantics of R's intpr/dblepr: a label (whose
// length is given, or -1 for the whole label) followed by a data vector that
// may be empty. Standalone builds print to standard output; the R build
// prints on the R console.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace loomkin::host {

void intpr(std::string_view label, int label_length, std::span<const std::int32_t> data);
void dblepr(std::string_view label, int label_length, std::span<const double> data);

// A label alone (intpr with no data), the common case.
inline void message(std::string_view label) { intpr(label, -1, {}); }

// A label with one integer, e.g. the offending count.
inline void message(std::string_view label, std::int32_t value) {
  intpr(label, -1, std::span<const std::int32_t>(&value, 1));
}

// The last label printed, kept for the reason of a silent stop.
std::string_view last_message();

// Writes one line of an error report where the host shows errors (standard
// error, or R's error stream).
void report_error_line(std::string_view line);

// Writes the stop line "STOP <text> statement executed" where the host
// shows it (nothing for an empty text).
void report_stop(std::string_view text);

}  // namespace loomkin::host
