// The three-record page header of every report page, its date stamp and the
// CPU timer of the reports.
#pragma once

#include <array>
#include <ctime>
#include <string_view>

namespace loomkin::io {

inline constexpr int kHeaderTextLength = 114;
inline constexpr int kDateStampLength = 18;

// Lays the title out spaced and centred and the version at the right margin.
// Stops on a title over 48 characters or a version over 18.
void header(std::string_view title, std::string_view version);

// Writes the page header on `unit`; every header but the first of the process
// starts with a form feed.
void eject(int unit);

// The stamp DD-MON-YY HH:MM:SS of the given local time.
std::array<char, kDateStampLength> date_stamp(const std::tm& local);
// ... and of now.
std::array<char, kDateStampLength> date_stamp();

// User CPU minutes since the previous reading of the process CPU clock.
double timer();
// What the last timer() call returned (0 before the first): the CPU time a
// report has just printed, for the run's record.
double last_timer_minutes();

// The header text as laid out by the last header() call.
std::string_view header_text();

}  // namespace loomkin::io
