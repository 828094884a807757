/*
 * Holds one process-wide source, replaced by each set_interrupt_source call; check_interrupt polls
 * it and throws when it returns true.
 */
#include "host/interrupt.h"

namespace loomkin::host {
namespace {

InterruptSource interrupt_source = nullptr;

}  // namespace

void set_interrupt_source(InterruptSource source) { interrupt_source = source; }

void check_interrupt() {
  if (interrupt_source != nullptr && interrupt_source()) throw Interrupted{};
}

}  // namespace loomkin::host
