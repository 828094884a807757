/*
 * Compares each output file with all inputs and with the outputs before it, and stops the run at
 * the first match.
 */
#include "pooling/distinct_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/stop.h"

namespace loomkin::pooling {
namespace {

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  // An error, as when neither file exists yet, counts as different.
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

void check_distinct_files(std::string_view routine,
                          std::span<const NamedFile> inputs,
                          std::span<const NamedFile> outputs) {
  std::vector<NamedFile> earlier(inputs.begin(), inputs.end());
  for (const NamedFile& out : outputs) {
    for (const NamedFile& other : earlier) {
      if (same_file(out.name, other.name))
        host::stop(std::string(routine) + ": THE " + std::string(out.role) + " IS THE " +
                   std::string(other.role));
    }
    // Lets later outputs be compared with this one; inputs are not compared with each other.
    earlier.push_back(out);
  }
}

}  // namespace loomkin::pooling
