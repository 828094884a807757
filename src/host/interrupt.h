// A run's way to honour the host's interrupt (R's Ctrl-C or time limit) at
// safe points: between two likelihood evaluations and between data records.
// The host installs the source that says whether to stop; the check throws
// Interrupted, which unwinds the C++ frames like a stop and is caught only at
// the boundary of the exported routine (host/boundary.h), where the host
// raises its interrupt once no C++ object is alive.
#pragma once

namespace loomkin::host {

// Not a std::exception, so that no handler of the library's errors takes it.
struct Interrupted {};

// Whether the host asks the run to stop; nullptr (the default): never.
using InterruptSource = bool (*)();
void set_interrupt_source(InterruptSource source);

// Throws Interrupted when the source asks the run to stop.
void check_interrupt();

// Called by the boundary once the interrupt has been caught: closes the
// units and raises the host's interrupt; does not return.
[[noreturn]] void end_interrupted_run();

}  // namespace loomkin::host
