// loomkin: command-line front end of the library.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace loomkin::cli {
namespace {

// Keeps the table of subcommands and sends the command line to the one named first. Registration
// objects fill the table while static objects are constructed, before main runs. The vector lives
// inside a function so that it exists at its first use, whichever source file registers first. The
// helpers for help, usage errors and file names are shared by the commands, whose return value
// becomes the exit status.
std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

void print_overview(std::FILE* out) {
  std::fprintf(out,
               "usage: loomkin <command> [arguments]\n"
               "       loomkin --help | --version\n\ncommands:\n");
  // A string_view need not end in a null character, so the length is passed as the precision;
  // names are padded to ten columns.
  for (const Command& c : commands())
    std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  std::fprintf(out, "\n'loomkin <command> --help' describes a command.\n");
}

}  // namespace

// The span points into the vector, so a later registration may invalidate it.
std::span<const Command> commands() { return registry(); }

// Inserts a copy before the first greater name, which keeps the list sorted whatever the order of
// registration.
Registration::Registration(const Command& command) {
  auto& all = registry();
  auto at = std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name > command.name; });
  all.insert(at, command);
}

bool wants_help(std::span<const std::string_view> args) {
  for (std::string_view a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

int usage_error(const Command& command, std::string_view problem) {
  std::fprintf(stderr, "loomkin %.*s: %.*s\n\n%.*s", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(problem.size()), problem.data(),
               static_cast<int>(command.usage.size()), command.usage.data());
  return kUsageError;
}

int check_file_arguments(const Command& command,
                         std::span<const std::string_view> args,
                         std::size_t least,
                         std::size_t most,
                         std::string_view expected) {
  // args[most] is the first one too many: with most = 4 and five arguments, args[4] is named.
  if (args.size() > most)
    return usage_error(command, "unexpected argument '" + std::string(args[most]) +
                                    "': expected " + std::string(expected));
  if (args.size() < least) return usage_error(command, "expected " + std::string(expected));
  // A lone "-" is refused too, so it cannot stand for standard input.
  for (std::string_view a : args)
    if (a.empty() || a.front() == '-')
      return usage_error(command, "unexpected argument '" + std::string(a) + "'");
  return kCompleted;
}

}  // namespace loomkin::cli

int main(int argc, char** argv) {
  using namespace loomkin::cli;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    print_overview(stderr);
    return kUsageError;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    print_overview(stdout);
    return kCompleted;
  }
  if (args[0] == "--version") {
    std::printf("loomkin %s\n", LOOMKIN_VERSION);
    return kCompleted;
  }
  for (const Command& c : commands()) {
    if (c.name != args[0]) continue;
    std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
    // Help wins over the other arguments, even faulty ones, since the command's parser has not run
    // yet.
    if (wants_help(rest)) {
      std::printf("%.*s", static_cast<int>(c.usage.size()), c.usage.data());
      return kCompleted;
    }
    return c.run(rest);
  }
  std::fprintf(stderr, "loomkin: unknown command '%.*s'\n\n", static_cast<int>(args[0].size()),
               args[0].data());
  print_overview(stderr);
  return kUsageError;
}
