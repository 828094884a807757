// The guard every exported extern "C" routine wraps its body in: no exception
// crosses a C frame. A stop closes the units, then the host decides: the
// standalone build writes the stop line and exits with status 1; under R it
// becomes an R error. The host's interrupt (host/interrupt.h) closes the
// units and is raised again as the host's own. The texts are copied into fixed buffers before the host
// is called, so no C++ object is alive when R long-jumps out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "host/interrupt.h"
#include "host/stop.h"

namespace loomkin::host {

inline constexpr std::size_t kStopTextSize = 512;

// Called once the stop has been caught; does not return.
[[noreturn]] void end_stopped_run(const char* text, const char* reason);

namespace detail {
inline void copy_text(char (&to)[kStopTextSize], const char* from) {
  std::strncpy(to, from, kStopTextSize - 1);
  to[kStopTextSize - 1] = '\0';
}
}  // namespace detail

// The calls of exported routines so far. Between two of them a caller may
// have written any exported data area, so what the library derived from an
// area holds only as long as this count (and the library's own writes of the
// area) stay the same.
inline std::uint64_t exported_calls = 0;

template <class Body>
void exported(Body&& body) noexcept {
  static char text[kStopTextSize];
  static char reason[kStopTextSize];
  ++exported_calls;
  bool interrupted = false;
  try {
    body();
    return;
  } catch (const Interrupted&) {
    interrupted = true;
  } catch (const Stop& s) {
    detail::copy_text(text, s.text().c_str());
    detail::copy_text(reason, s.what());
  } catch (const std::bad_alloc&) {
    detail::copy_text(text, "OUT OF MEMORY");
    reason[0] = '\0';
  } catch (const std::exception& e) {
    detail::copy_text(text, "INTERNAL ERROR");
    detail::copy_text(reason, e.what());
  } catch (...) {
    detail::copy_text(text, "INTERNAL ERROR");
    reason[0] = '\0';
  }
  if (interrupted) end_interrupted_run();
  end_stopped_run(text, reason);
}

}  // namespace loomkin::host
