// loomkin pool FAMILIES POOLED CLASSB: merge the two children classes of a
// family file.
#include <string>

#include "cli/command.h"
#include "pooling/family_file_pooling.h"

namespace loomkin::cli {
namespace {

// Runs the library's pooling of a family file on three file names taken by position. The static
// objects below put the command into the registry, from which main calls run with the arguments
// after the command name. run checks their number and form first and leaves reading, merging and
// writing to the library.
constexpr std::string_view kUsage =
    "usage: loomkin pool FAMILIES POOLED CLASSB\n\n"
    "FAMILIES is a list-directed family file with 8 variables: its first record\n"
    "holds 8, then each family has its 8 counts (father phenotype and index,\n"
    "mother phenotype and index, children class A phenotypes and indices, class B\n"
    "phenotypes and indices) followed by its values. Within a children class the\n"
    "children with an index come first. The two children classes are merged into\n"
    "one (indexed children of A then of B, the others of A then of B, the indices\n"
    "of A then of B) and written to POOLED, a family file with 6 variables\n"
    "(PF IF PM IM PC IC). CLASSB receives the class B counts of each family, one\n"
    "record 'phenotypes indices' per family, which 'loomkin unpool' needs.\n"
    "Exit status: 0 completed, 1 stopped, 2 usage error.\n";

// kPool needs the address of run, and run needs kPool for its error messages, hence the
// declaration before both.
int run(std::span<const std::string_view> args);
const Command kPool{"pool", "merge the two children classes of a family file", kUsage, run};
const Registration registration(kPool);

int run(std::span<const std::string_view> args) {
  if (int status = check_file_arguments(kPool, args, 3, 3, "FAMILIES POOLED CLASSB")) return status;
  // The order is families, pooled, class B, which is also the order on the command line; the
  // unpool command fills the same structure from a different argument order.
  pooling::FamilyPoolingFiles files{std::string(args[0]), std::string(args[1]),
                                    std::string(args[2])};
  return run_library([&] { pooling::pool_family_file(files); });
}

}  // namespace
}  // namespace loomkin::cli
