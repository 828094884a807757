// loomkin hetero ESTIMATES DESCRIPTIONS REPORT POOLED: heterogeneity among
// multiple estimates of the same correlations.
#include <string>

#include "cli/command.h"
#include "pooling/heterogeneity_files.h"

namespace loomkin::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: loomkin hetero ESTIMATES DESCRIPTIONS REPORT POOLED\n\n"
    "Pools several estimates of the same correlations by Fisher's z, weighted by\n"
    "sample size, and tests their heterogeneity. ESTIMATES holds one estimate per\n"
    "record, list-directed: group number, correlation, sample size and an extra\n"
    "value (at most 60 estimates; estimates of one group are estimates of the same\n"
    "correlation, groups 0 or below are left out). DESCRIPTIONS holds three heading\n"
    "records, then records with a group number in columns 1-4 and its description\n"
    "in columns 10-54. REPORT receives per group the pooled correlation, total\n"
    "sample size and the chi-squares on the r and z scales with their degrees of\n"
    "freedom; POOLED one line per group with the pooled estimate. A reading that\n"
    "stops before the end of ESTIMATES is noted at the end of REPORT.\n"
    "Exit status: 0 completed, 1 stopped (e.g. NO DATA), 2 usage error.\n";

int run(std::span<const std::string_view> args);
const Command kHetero{"hetero", "heterogeneity chi-squares among multiple estimates", kUsage, run};
const Registration registration(kHetero);

int run(std::span<const std::string_view> args) {
  if (int status = check_file_arguments(kHetero, args, 4, 4, "ESTIMATES DESCRIPTIONS REPORT POOLED")) return status;
  pooling::HeterogeneityFiles files{std::string(args[0]), std::string(args[1]),
                                    std::string(args[2]), std::string(args[3])};
  return run_library([&] { pooling::run_heterogeneity(files); });
}

}  // namespace
}  // namespace loomkin::cli
