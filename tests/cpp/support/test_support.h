// Helpers shared by the test programs: scratch files and running the CLI.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace loomkin::test {

// A fresh, empty directory for the running test, removed at exit of the program.
std::filesystem::path scratch_dir();

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// A name blank-padded to the 60 characters the entry points take.
std::string padded_name(const std::filesystem::path& path, std::size_t width = 60);

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs `command` through the shell in `directory`, capturing both streams.
CommandResult run_command(const std::string& command, const std::filesystem::path& directory);

}  // namespace loomkin::test
