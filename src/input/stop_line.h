// The console line of a run stopped by a fault in the job file or the data:
// the label, what is wrong and where, and the terse report that holds the
// details. It is also the reason the stop carries (host::Stop::what()), which
// R shows as the error.
#pragma once

#include <string>
#include <string_view>

namespace loomkin::input {

// The text with bytes that would cut or garble a console line (NUL and the
// other control characters) shown as \xNN.
std::string printable(std::string_view text);

// " -- SEE THE TERSE REPORT <file of unit terse>".
std::string terse_pointer(int terse);

// "<label>: <reason> -- SEE THE TERSE REPORT <file of unit terse>".
std::string stop_line(std::string_view label, std::string_view reason, int terse);

// Prints the stop line on the console and stops the run with an empty stop
// text.
[[noreturn]] void stop_with_reason(std::string_view label, std::string_view reason, int terse);

}  // namespace loomkin::input
