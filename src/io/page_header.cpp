/*
 * Builds the heading printed at the top of report pages and gives reports their date stamp and CPU
 * time. A caller first lays out title and version with header(), which keeps the text in a shared
 * line; each later eject() writes that line behind a fresh stamp. The extern "C" functions at the
 * end forward to the same code through host::exported. The state is process-wide, with no locking.
 */
#include "io/page_header.h"

#include <algorithm>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/cpu_clock.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/driver.h"

namespace loomkin::io {
namespace {

// Starts as blanks, so an eject() before any header() prints an empty heading.
std::array<char, kHeaderTextLength> header_line = [] {
  std::array<char, kHeaderTextLength> blank;
  blank.fill(' ');
  return blank;
}();
// Shared by all units: the first heading on a second unit also gets a form feed.
bool first_page = true;

// The affiliation record names the product and its version.
const std::string& header_format() {
  // The version sits inside a quoted FORMAT literal, so an apostrophe in it would end the literal
  // early.
  static const std::string format =
      std::string("(A,A,/,33X,'LOOMKIN ") + LOOMKIN_VERSION + "',/)";
  return format;
}

constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

}  // namespace

void header(std::string_view title, std::string_view version) {
  std::string_view t = host::trim_right(title);
  // The cast keeps an empty title at -1 instead of wrapping; 48 letters give 95, 49 give 97 and
  // stop.
  if (2 * static_cast<int>(t.size()) - 1 > 96) {
    host::message("HEADER: MESSAGE TOO LONG");
    host::stop();
  }
  std::string_view v = host::trim_right(version);
  if (v.size() > 18) {
    host::message("HEADER: VERSION TOO LONG");
    host::stop();
  }
  header_line.fill(' ');
  // Positions are 1-based: title letter i at 50 - LT + 2(i - 1), the version
  // ending at 114.
  const int lt = static_cast<int>(t.size());
  // With 48 letters the title fills positions 2 to 96, just clear of an 18-character version
  // starting at 97.
  for (int i = 1; i <= lt; ++i) header_line[50 - lt + 2 * (i - 1) - 1] = t[i - 1];
  std::copy(v.begin(), v.end(), header_line.end() - static_cast<std::ptrdiff_t>(v.size()));
}

void eject(int unit) {
  auto date = date_stamp();
  std::string_view hdr(header_line.data(), header_line.size());
  if (first_page) {
    io::write(unit, header_format(), std::string_view(date.data(), date.size()), hdr);
    first_page = false;
    return;
  }
  // The form feed adds a character, making the first record 133 long instead of 132.
  std::array<char, kDateStampLength + 1> fed;
  fed[0] = '\f';
  std::copy(date.begin(), date.end(), fed.begin() + 1);
  io::write(unit, header_format(), std::string_view(fed.data(), fed.size()), hdr);
}

std::array<char, kDateStampLength> date_stamp(const std::tm& local) {
  std::array<char, kDateStampLength> stamp;
  // The hour is blank-padded, the other numbers zero-padded; the widths add up to 18.
  io::write_internal(stamp, "(I2.2,'-',A3,'-',I2.2,' ',I2,':',I2.2,':',I2.2)", local.tm_mday,
                     kMonths.substr(static_cast<std::size_t>(3 * local.tm_mon), 3),
                     (local.tm_year + 1900) % 100, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

std::array<char, kDateStampLength> date_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return date_stamp(local);
}

namespace {
double last_timer_reading = 0.0;
}  // namespace

double timer() {
  last_timer_reading = host::read_cpu_clock().user / 60.0;
  return last_timer_reading;
}

double last_timer_minutes() { return last_timer_reading; }

// The view refers to the shared line, so a later header() changes what it shows.
std::string_view header_text() { return {header_line.data(), header_line.size()}; }

}  // namespace loomkin::io

using namespace loomkin;

extern "C" {

void header_(const loomkin_char* title, const loomkin_char* version) {
  host::exported([&] { io::header(host::c_text(title, 96), host::c_text(version, 64)); });
}

void eject_(const int32_t* unit) {
  host::exported([&] { io::eject(*unit); });
}

void getdt_(loomkin_char* date) {
  host::exported([&] {
    auto stamp = io::date_stamp();
    // Copies exactly 18 characters and adds no terminator.
    std::copy(stamp.begin(), stamp.end(), date);
  });
}

void timer_(double* t) {
  host::exported([&] { *t = io::timer(); });
}

}  // extern "C"
