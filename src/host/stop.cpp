/*
 * Throws Stop with a copy of the last console label.
 */
#include "host/stop.h"

#include "host/console.h"

namespace loomkin::host {

void stop(std::string text) {
  throw Stop(std::move(text), std::string(last_message()));
}

}  // namespace loomkin::host
