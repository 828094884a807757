// Refusing an output file that is one of a run's input files or another of
// its outputs, before anything is opened for writing.
#pragma once

#include <initializer_list>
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
                          std::initializer_list<NamedFile> inputs,
                          std::initializer_list<NamedFile> outputs);

}  // namespace loomkin::pooling
