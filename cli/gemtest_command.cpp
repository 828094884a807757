// loomkin gemtest: the unconstrained optimizer test problems.
#include "cli/command.h"
#include "optim/test_problems.h"

namespace loomkin::cli {
namespace {

// Registers the gemtest command, which refuses arguments and otherwise runs optim::gemtest through
// run_library for its exit status.
constexpr std::string_view kUsage =
    "usage: loomkin gemtest\n\n"
    "Runs the ten unconstrained test problems of the optimizer and writes the\n"
    "report GEMTEST.OUT and the optimizer trace GEMTEST.PLX in the current\n"
    "directory. Exit status: 0 completed, 1 stopped, 2 usage error.\n";

// Declared early because kGemtest points to run and run names kGemtest in its usage error.
int run(std::span<const std::string_view> args);

const Command kGemtest{"gemtest", "run the unconstrained optimizer test problems", kUsage, run};

int run(std::span<const std::string_view> args) {
  if (!args.empty()) return usage_error(kGemtest, "takes no arguments");
  return run_library([] { optim::gemtest(); });
}

// Registers before main starts, during static initialization.
const Registration registration(kGemtest);

}  // namespace
}  // namespace loomkin::cli
