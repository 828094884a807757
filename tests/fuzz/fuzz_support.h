// Shared pieces of the fuzz targets: a scratch directory of the process, the
// fuzzer's bytes written as a file, and one run of a reader in which a stop is
// a normal outcome and every unit is closed afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "host/stop.h"
#include "io/record_io.h"

namespace loomkin::fuzz {

// A directory of this process, removed when it exits.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "loomkin-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline std::string scratch_file(std::string_view name) { return (scratch_dir() / name).string(); }

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Writes `content` to the scratch file `name` and returns its path.
inline std::string write_scratch(std::string_view name, std::string_view content) {
  const std::string path = scratch_file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) std::abort();
  return path;
}

// Copies a fixture of tests/fuzz/fixtures to the scratch directory once.
inline std::string fixture_copy(std::string_view name) {
  const std::string path = scratch_file(name);
  if (!std::filesystem::exists(path))
    std::filesystem::copy_file(std::string(LOOMKIN_FUZZ_DATA "/") + std::string(name), path);
  return path;
}

// Runs `body`; a stop is an outcome like any other. Every unit is closed
// afterwards, so the next run starts from a clean state.
template <class Body>
void run(Body&& body) {
  try {
    body();
  } catch (const host::Stop&) {
  }
  io::close_all();
}

// Splits `text` at its first newline: the part before and the part after.
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

}  // namespace loomkin::fuzz
