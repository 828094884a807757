// Fixed-length, blank-padded character values as the exported routines take them.
#pragma once

#include <cstring>
#include <string_view>

namespace loomkin::host {

// The width of a file-name argument of the exported routines.
inline constexpr std::size_t kFileNameWidth = 60;

// The text without its trailing blanks.
inline std::string_view trim_right(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// A character argument of at most `width` characters: it ends at a NUL when
// the caller passes a shorter terminated text, and trailing blanks are dropped.
inline std::string_view c_text(const char* text, std::size_t width) {
  std::size_t n = 0;
  while (n < width && text[n] != '\0') ++n;
  return trim_right(std::string_view(text, n));
}

// A NUL-terminated character argument of any length, without trailing blanks.
inline std::string_view terminated_text(const char* text) {
  return trim_right(std::string_view(text, std::strlen(text)));
}

}  // namespace loomkin::host
