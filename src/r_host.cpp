// The R host: console messages through R's intpr/dblepr, error lines on R's
// error stream, and a stop turned into an R error once the units are closed.
// This is the only file that includes R's headers; the R package build
// compiles it in place of the standalone console (host/console_standalone.cpp).
#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Rdynload.h>
#include <Rinterface.h>

#include <cstdio>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "io/record_io.h"

extern "C" {
void intpr_(const char* label, int* nchar, int* data, int* ndata);
void dblepr_(const char* label, int* nchar, double* data, int* ndata);
}

namespace loomkin::host {
namespace {

std::string last_label;

// Keeps the label (cut to its given length, or whole for -1) NUL-terminated
// for R and for the reason of a later silent stop; returns its length.
int remember_label(std::string_view label, int label_length) {
  if (label_length >= 0 && static_cast<std::size_t>(label_length) < label.size())
    label = label.substr(0, static_cast<std::size_t>(label_length));
  last_label = label;
  return static_cast<int>(last_label.size());
}

}  // namespace

void intpr(std::string_view label, int label_length, std::span<const std::int32_t> data) {
  int nchar = remember_label(label, label_length);
  int ndata = static_cast<int>(data.size());
  intpr_(last_label.c_str(), &nchar, const_cast<int*>(data.data()), &ndata);
}

void dblepr(std::string_view label, int label_length, std::span<const double> data) {
  int nchar = remember_label(label, label_length);
  int ndata = static_cast<int>(data.size());
  dblepr_(last_label.c_str(), &nchar, const_cast<double*>(data.data()), &ndata);
}

std::string_view last_message() { return last_label; }

void report_error_line(std::string_view line) {
  REprintf("%.*s\n", static_cast<int>(line.size()), line.data());
}

void report_stop(std::string_view text) {
  if (!text.empty()) REprintf("STOP %.*s statement executed\n", static_cast<int>(text.size()), text.data());
}

void end_stopped_run(const char* text, const char* reason) {
  io::close_all();
  // Only the static buffers of the guard are alive here, so R's long jump
  // skips no destructor.
  Rf_error("%s", text[0] != '\0' ? text : (reason[0] != '\0' ? reason : "loomkin: run stopped"));
}

}  // namespace loomkin::host

// libf2c's standard output and error streams (r_libf2c_streams.h): R's output
// and console files, C's stdout and stderr wherever R has them; a front end
// without them gets the null device.
namespace {

std::FILE* or_null_device(std::FILE* file) {
  if (file != nullptr) return file;
#ifdef _WIN32
  static std::FILE* sink = std::fopen("NUL", "w");
#else
  static std::FILE* sink = std::fopen("/dev/null", "w");
#endif
  return sink;
}

}  // namespace

extern "C" std::FILE* loomkin_r_output_file() { return or_null_device(R_Outputfile); }
extern "C" std::FILE* loomkin_r_error_file() { return or_null_device(R_Consolefile); }

// The routines are found by name, as .Fortran looks them up.
extern "C" void R_init_loomkin(DllInfo* dll) { R_useDynamicSymbols(dll, TRUE); }
