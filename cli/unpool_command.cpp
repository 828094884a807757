// loomkin unpool POOLED CLASSB FAMILIES: split the pooled children class of a
// family file again.
#include <string>

#include "cli/command.h"
#include "pooling/family_file_pooling.h"

namespace loomkin::cli {
namespace {

// Runs the library's splitting of a pooled family file, the counterpart of the pool command.
// Registration and argument checks go the same way as there: a static object enters the command,
// main calls run, and run refuses a wrong number or form of names before the library is called.
constexpr std::string_view kUsage =
    "usage: loomkin unpool POOLED CLASSB FAMILIES\n\n"
    "Undoes 'loomkin pool': POOLED is a list-directed family file with 6 variables\n"
    "(PF IF PM IM PC IC) whose children were pooled from two classes, CLASSB the\n"
    "class B counts of each family (one record 'phenotypes indices' per family,\n"
    "as 'loomkin pool' writes them). The children are split into class A and\n"
    "class B again and written to FAMILIES, a family file with 8 variables.\n"
    "Exit status: 0 completed, 1 stopped, 2 usage error.\n";

int run(std::span<const std::string_view> args);
const Command kUnpool{"unpool", "split a pooled family file into two children classes", kUsage,
                      run};
const Registration registration(kUnpool);

int run(std::span<const std::string_view> args) {
  if (int status = check_file_arguments(kUnpool, args, 3, 3, "POOLED CLASSB FAMILIES")) return status;
  // The structure is ordered families, pooled, class B as for pooling, while here FAMILIES is the
  // output and comes last on the command line. "loomkin unpool a b c" therefore fills it with c,
  // a, b; passing the arguments straight through would make the library treat the input a as the
  // families file.
  pooling::FamilyPoolingFiles files{std::string(args[2]), std::string(args[0]),
                                    std::string(args[1])};
  return run_library([&] { pooling::unpool_family_file(files); });
}

}  // namespace
}  // namespace loomkin::cli
