// Implementation of cli::run_library.
#pragma once

#include <cstdio>
#include <exception>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"

namespace loomkin::cli {

// Runs the body and turns its outcome into an exit status, closing all record files on success and
// before reporting a caught exception; other thrown types pass through.
template <class Body>
int run_library(Body&& body) {
  try {
    body();
    io::close_all();
    return kCompleted;
  } catch (const host::Stop& stop) {
    io::close_all();
    host::report_stop(stop.text());
  } catch (const std::exception& error) {
    io::close_all();
    host::report_stop(std::string("INTERNAL ERROR: ") + error.what());
  }
  // Flushes standard output only after a stop.
  std::fflush(stdout);
  return kStopped;
}

}  // namespace loomkin::cli
