/*
 * Gives each test a scratch directory in a tree of the process's own, moves whole files in and out
 * of it, and runs shell commands there with their output sent to files. The tree's name holds the
 * process id. A static object rebuilds that name at exit to delete the tree, so both places must
 * spell it alike.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace loomkin::test {

std::filesystem::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  for (char& c : name)
    if (c == '/') c = '_';
  auto dir = std::filesystem::temp_directory_path() /
             ("loomkin-test-" + std::to_string(::getpid())) / name;
  // A second call within one test wipes what the first left, so results must be read before
  // calling again.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, with no error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string padded_name(const std::filesystem::path& path, std::size_t width) {
  std::string name = path.string();
  if (name.size() < width) name.append(width - name.size(), ' ');
  return name;
}

CommandResult run_command(const std::string& command, const std::filesystem::path& directory) {
  auto out = directory / ".command.out";
  auto err = directory / ".command.err";
  std::string line = "cd '" + directory.string() + "' && " + command + " >'" + out.string() +
                     "' 2>'" + err.string() + "'";
  int raw = std::system(line.c_str());
  CommandResult result;
  // -1 stands for a shell that did not exit normally.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

}  // namespace loomkin::test

namespace {
// Removes the program's scratch tree when the test program ends.
struct ScratchCleanup {
  // A forked child has another process id, so its exit leaves the parent's tree alone.
  ~ScratchCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("loomkin-test-" + std::to_string(::getpid())),
                                ignored);
  }
} cleanup;
}  // namespace
