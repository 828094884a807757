// Subcommands of the loomkin CLI. Each cli/<name>_command.cpp defines one
// and registers it with a static Registration.
#pragma once

#include <span>
#include <string_view>

namespace loomkin::cli {

enum ExitStatus : int { kCompleted = 0, kStopped = 1, kUsageError = 2 };

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for the command list
  std::string_view usage;    // the --help text
  // Runs with the arguments after the command name; returns an ExitStatus.
  int (*run)(std::span<const std::string_view> args);
};

std::span<const Command> commands();

struct Registration {
  explicit Registration(const Command& command);
};

// True when args hold --help or -h: the command then prints its usage.
bool wants_help(std::span<const std::string_view> args);

// Prints "loomkin <name>: <problem>" and the usage on standard error; returns kUsageError.
int usage_error(const Command& command, std::string_view problem);

// Checks a command's file-name arguments: between `least` and `most` of them,
// none empty or looking like an option. Returns kCompleted when they are
// fine, otherwise the usage error it has reported (`expected` names them).
int check_file_arguments(const Command& command,
                         std::span<const std::string_view> args,
                         std::size_t least,
                         std::size_t most,
                         std::string_view expected);

// Runs a library call on behalf of a command: a stop is reported like the
// exported routines report it (the STOP line on standard error) and gives
// kStopped; a normal return gives kCompleted.
template <class Body>
int run_library(Body&& body);

}  // namespace loomkin::cli

#include "cli/command_run.h"
