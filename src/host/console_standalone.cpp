// Console stand-in for runs without R: labels and data on standard output,
// the stop line on standard error, a stopped run exits with status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "io/record_io.h"

namespace loomkin::host {
namespace {

// Keeps its own copy of the printed label because last_message() returns a view into it; the next
// intpr or dblepr call changes what that view shows.
std::string last_label;

std::string_view label_text(std::string_view label, int label_length) {
  // Any negative length, or one not below the label's size, selects the whole label: length 3
  // turns "NPAR" into "NPA", while -1, 4 and 9 leave it as it is.
  if (label_length >= 0 && static_cast<std::size_t>(label_length) < label.size())
    return label.substr(0, static_cast<std::size_t>(label_length));
  return label;
}

}  // namespace

void intpr(std::string_view label, int label_length, std::span<const std::int32_t> data) {
  // Flushing the io unit before printf, and stdout afterwards, keeps report records and console
  // messages in the order they were produced.
  io::flush(io::kStdout);
  last_label = label_text(label, label_length);
  std::printf("%s\n", last_label.c_str());
  if (!data.empty()) {
    for (std::int32_t v : data) std::printf(" %d", v);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void dblepr(std::string_view label, int label_length, std::span<const double> data) {
  io::flush(io::kStdout);
  last_label = label_text(label, label_length);
  std::printf("%s\n", last_label.c_str());
  if (!data.empty()) {
    for (double v : data) std::printf(" %.15g", v);
    std::printf("\n");
  }
  std::fflush(stdout);
}

std::string_view last_message() { return last_label; }

void report_error_line(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

void report_stop(std::string_view text) {
  if (text.empty()) return;
  std::fprintf(stderr, "STOP %.*s statement executed\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void end_stopped_run(const char* text, const char* /*reason*/) {
  // Units are closed here explicitly because std::exit does not unwind the stack, so destructors
  // of local objects do not run.
  io::close_all();
  report_stop(text);
  std::fflush(stdout);
  std::exit(1);
}

// Without a host that installs an interrupt source nothing interrupts a run;
// a source installed by the caller of the C++ API ends it as a stop would.
void end_interrupted_run() {
  io::close_all();
  report_error_line("INTERRUPTED");
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace loomkin::host
