// loomkin 3a|3b JOB DATA TERSE [PROLIX]: run one job of an analysis program.
#include <string>

#include "cli/command.h"
#include "driver/entry_points.h"

namespace loomkin::cli {
namespace {

int run_program(driver::Program program, const Command& self,
                std::span<const std::string_view> args) {
  if (int status = check_file_arguments(self, args, 3, 4, "JOB DATA TERSE [PROLIX]"))
    return status;
  driver::JobFileNames names{std::string(args[0]), std::string(args[1]), std::string(args[2]),
                             args.size() == 4 ? std::string(args[3]) : std::string()};
  return run_library([&] { driver::run_job(program, names); });
}

constexpr std::string_view kUsage3a =
    "usage: loomkin 3a JOB DATA TERSE [PROLIX]\n\n"
    "Runs the LOOM-3A analyses (means, variances and familial correlations) of the\n"
    "job file JOB on the data file DATA. The terse report goes to TERSE, the prolix\n"
    "report (field table, optimizer trace, goodness of fit) to PROLIX, or to standard\n"
    "output when PROLIX is not given. Exit status: 0 completed, 1 stopped, 2 usage error.\n";

constexpr std::string_view kUsage3b =
    "usage: loomkin 3b JOB DATA TERSE [PROLIX]\n\n"
    "Runs the LOOM-3B analyses (genetic and cultural transmission paths) of the job\n"
    "file JOB on the data file DATA and lists the job file at the end of the terse\n"
    "report TERSE. The prolix report goes to PROLIX, or to standard output when\n"
    "PROLIX is not given. Exit status: 0 completed, 1 stopped, 2 usage error.\n";

int run_3a(std::span<const std::string_view> args);
int run_3b(std::span<const std::string_view> args);

const Command k3a{"3a", "run the LOOM-3A analyses of a job", kUsage3a, run_3a};
const Command k3b{"3b", "run the LOOM-3B analyses of a job", kUsage3b, run_3b};

int run_3a(std::span<const std::string_view> args) { return run_program(driver::Program::loom3a, k3a, args); }
int run_3b(std::span<const std::string_view> args) { return run_program(driver::Program::loom3b, k3b, args); }

const Registration register_3a(k3a);
const Registration register_3b(k3b);

}  // namespace
}  // namespace loomkin::cli
