// Refusing an output file that is one of a run's input files or another of
// its outputs, before anything is opened for writing.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace loomkin::pooling {

struct NamedFile {
  std::string_view role;  // "REPORT FILE"
  const std::string& name;
};

// Stops with "<routine>: THE <output role> IS THE <other role>" when an output
// names the same file as an input or an earlier output (same name, or same
// device and inode).
void check_distinct_files(std::string_view routine,
                          std::span<const NamedFile> inputs,
                          std::span<const NamedFile> outputs);
inline void check_distinct_files(std::string_view routine,
                                 std::initializer_list<NamedFile> inputs,
                                 std::initializer_list<NamedFile> outputs) {
  check_distinct_files(routine, std::span(inputs.begin(), inputs.size()),
                       std::span(outputs.begin(), outputs.size()));
}

}  // namespace loomkin::pooling
