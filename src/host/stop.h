// The one way a run ends early. A fatal condition throws Stop where it is
// found; every exported routine catches it at its boundary (host/boundary.h).
#pragma once

#include <stdexcept>
#include <string>

namespace loomkin::host {

class Stop : public std::runtime_error {
 public:
  // `text` is the stop text ("" for a silent stop); `reason` is what a host
  // shows when the stop text is empty: the last console label or I/O error.
  explicit Stop(std::string text, std::string reason = {})
      : std::runtime_error(text.empty() ? reason : text), text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Throws Stop with `text`; the reason defaults to the last console message.
[[noreturn]] void stop(std::string text = {});

}  // namespace loomkin::host
