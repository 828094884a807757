// loomkin almtest: the constrained optimizer test problems.
#include "cli/command.h"
#include "optim/test_problems.h"

namespace loomkin::cli {
namespace {

// Registers the almtest command, which refuses arguments and otherwise runs optim::almtest through
// run_library for its exit status.
constexpr std::string_view kUsage =
    "usage: loomkin almtest\n\n"
    "Runs the four constrained test problems of the optimizer and writes the\n"
    "report ALMTEST.OUT and the optimizer trace ALMTEST.PLX in the current\n"
    "directory. Exit status: 0 completed, 1 stopped, 2 usage error.\n";

// Declared early because kAlmtest points to run and run names kAlmtest in its usage error.
int run(std::span<const std::string_view> args);

const Command kAlmtest{"almtest", "run the constrained optimizer test problems", kUsage, run};

int run(std::span<const std::string_view> args) {
  if (!args.empty()) return usage_error(kAlmtest, "takes no arguments");
  return run_library([] { optim::almtest(); });
}

// Registers before main starts, during static initialization.
const Registration registration(kAlmtest);

}  // namespace
}  // namespace loomkin::cli
