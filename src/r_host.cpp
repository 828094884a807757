// The R host: console messages through R's intpr/dblepr, error lines on R's
// error stream, a stop turned into an R error once the units are closed, and
// R's interrupt (or time limit) raised again once the run has unwound.
// This is the only file that includes R's headers; the R package build
// compiles it in place of the standalone console (host/console_standalone.cpp).
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Rdynload.h>
#include <Rinterface.h>
#include <Rinternals.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/interrupt.h"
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

// R's interrupt check may long-jump (an interrupt, the error of a time
// limit). R_UnwindProtect catches that jump in R's frames; its cleanup jumps
// back here, where no C++ object is alive, and the check answers true. The
// run then unwinds by Interrupted, and end_interrupted_run continues R's jump.
namespace {

SEXP interrupt_continuation = nullptr;
std::jmp_buf interrupt_jump;
bool run_interrupted = false;

SEXP check_user_interrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

void jump_back(void* jump, Rboolean jumping) {
  if (jumping) std::longjmp(*static_cast<std::jmp_buf*>(jump), 1);
}

bool r_interrupt_pending() {
  if (setjmp(interrupt_jump) != 0) return true;
  R_UnwindProtect(check_user_interrupt, nullptr, jump_back, &interrupt_jump,
                  interrupt_continuation);
  return false;
}

}  // namespace

void end_interrupted_run() {
  io::close_all();
  run_interrupted = true;
  R_ContinueUnwind(interrupt_continuation);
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

// Whether a run ended by R's interrupt since the last call (1) or not (0),
// for the R wrapper: R's time limit is an error, and the wrapper must pass
// it on rather than take it for a stop of the run.
extern "C" void loomkin_interrupted_(std::int32_t* interrupted) {
  *interrupted = loomkin::host::run_interrupted ? 1 : 0;
  loomkin::host::run_interrupted = false;
}

// The routines are found by name, as .Fortran looks them up.
extern "C" void R_init_loomkin(DllInfo* dll) {
  R_useDynamicSymbols(dll, TRUE);
  loomkin::host::interrupt_continuation = R_MakeUnwindCont();
  R_PreserveObject(loomkin::host::interrupt_continuation);
  loomkin::host::set_interrupt_source(loomkin::host::r_interrupt_pending);
}
