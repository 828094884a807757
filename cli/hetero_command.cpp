// loomkin hetero ESTIMATES DESCRIPTIONS REPORT POOLED, or
// loomkin hetero --records RECORD... --names NAMES [--analysis K] REPORT:
// heterogeneity among multiple estimates of the same correlations.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "pooling/heterogeneity_files.h"
#include "pooling/record_heterogeneity.h"

namespace loomkin::cli {
namespace {

// Pools estimates from one of two sources, list-directed files or run records, and leaves the
// computation to the pooling library. run picks the form by looking for the records options; the
// records form has its own parser, while the plain form needs just four file names. Both calls go
// through run_library, which turns a stop in the library into the exit status. Argument faults are
// found before the library is called.
constexpr std::string_view kUsage =
    "usage: loomkin hetero ESTIMATES DESCRIPTIONS REPORT POOLED\n"
    "       loomkin hetero --records RECORD... --names NAME[,NAME...] [--analysis K] REPORT\n\n"
    "Pools several estimates of the same correlations by Fisher's z, weighted by\n"
    "sample size, and tests their heterogeneity. ESTIMATES holds one estimate per\n"
    "record, list-directed: group number, correlation, sample size and an extra\n"
    "value (at most 60 estimates; estimates of one group are estimates of the same\n"
    "correlation, groups 0 or below are left out). DESCRIPTIONS holds three heading\n"
    "records, then records with a group number in columns 1-4 and its description\n"
    "in columns 10-54. REPORT receives per group the pooled correlation, total\n"
    "sample size and the chi-squares on the r and z scales with their degrees of\n"
    "freedom; POOLED one line per group with the pooled estimate. A reading that\n"
    "stops before the end of ESTIMATES is noted at the end of REPORT.\n\n"
    "With --records the estimates come from run records, the files written by\n"
    "'loomkin 3a ... --json FILE' (e.g. one run per population): for each\n"
    "correlation NAME (R12 ... R65, separated by commas) the estimate, standard\n"
    "error and effective sample size of analysis K of every RECORD (K may be left\n"
    "out when every record holds one analysis). Each NAME is one group, pooled over\n"
    "the records in their order; REPORT gets the heterogeneity table, the estimates\n"
    "used and the p-values of the chi-squares. A name must be estimated in every\n"
    "record (not fixed nor equal to another); at most 60 estimates in all.\n"
    "Exit status: 0 completed, 1 stopped (e.g. NO DATA, a faulty record), 2 usage error.\n";

int run(std::span<const std::string_view> args);
const Command kHetero{"hetero", "heterogeneity chi-squares among multiple estimates", kUsage, run};
// Reads kHetero while being constructed, hence its place below it.
const Registration registration(kHetero);

// Two dashes are required, so "-x" is not an option here; parse_records_form refuses it later as
// an unknown one.
bool is_option(std::string_view a) { return a.starts_with("--"); }

// Empty items are kept for the caller to refuse: "R12,,R13" gives three items, "R12," gives two,
// and an empty list gives one empty item.
std::vector<std::string> comma_separated(std::string_view list) {
  std::vector<std::string> items;
  for (std::size_t start = 0;;) {
    std::size_t comma = list.find(',', start);
    // With no further comma the length is npos minus start, still larger than the rest of the
    // text, and substr cuts it at the end.
    items.emplace_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// The records form: empty when the arguments are faulty, `problem` says why.
struct RecordArguments {
  pooling::RecordSelection selection;
  std::string report;
};

// Collects first and checks afterwards, so the options may come in any order. The first fault
// found sets `problem` and ends the parse.
std::optional<RecordArguments> parse_records_form(std::span<const std::string_view> args,
                                                  std::string& problem) {
  RecordArguments parsed;
  std::vector<std::string_view> files;
  bool have_names = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--records") {
      // Takes names up to the next "--" argument, so REPORT must not follow the list directly: in
      // "--records a b --names R12 out" the records are a and b and the report is out. A second
      // --records adds to the list.
      while (i + 1 < args.size() && !is_option(args[i + 1]))
        parsed.selection.records.emplace_back(args[++i]);
    } else if (a == "--names" || a == "--analysis") {
      // A following option is not taken as the value, so "--names --analysis 1" is reported as a
      // missing value.
      if (i + 1 == args.size() || is_option(args[i + 1])) {
        problem = std::string(a) + " needs a value";
        return std::nullopt;
      }
      const std::string_view value = args[++i];
      if (a == "--names") {
        if (have_names) {
          problem = "--names given twice";
          return std::nullopt;
        }
        have_names = true;
        parsed.selection.names = comma_separated(value);
      } else {
        int k = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), k);
        // An analysis already set makes a second --analysis an error; text after the number, an
        // overflow and values below 1 fail as well.
        if (parsed.selection.analysis || error != std::errc() ||
            end != value.data() + value.size() || k < 1) {
          problem = "--analysis needs one analysis number, 1 or more";
          return std::nullopt;
        }
        parsed.selection.analysis = k;
      }
    } else {
      // Unknown "--" options are gathered here with the files and sorted out below.
      files.push_back(a);
    }
  }
  if (parsed.selection.records.size() < 2) {
    problem = "--records needs at least two run records";
    return std::nullopt;
  }
  if (!have_names) {
    problem = "--names is missing";
    return std::nullopt;
  }
  const std::vector<std::string>& names = parsed.selection.names;
  for (auto name = names.begin(); name != names.end(); ++name) {
    if (name->empty()) {
      problem = "--names holds an empty name";
      return std::nullopt;
    }
    // Searches just the names before this one; find returns `name` itself when there is no earlier
    // match. In R12,R13,R12 the third finds the first and is refused.
    if (std::find(names.begin(), name, *name) != name) {
      problem = "--names repeats " + *name;
      return std::nullopt;
    }
  }
  // Runs before the count check, so a mistyped option is named instead of being counted as a
  // surplus file.
  for (std::string_view file : files) {
    if (!file.empty() && file.front() == '-') {
      problem = "unknown option '" + std::string(file) + "'";
      return std::nullopt;
    }
  }
  if (files.size() != 1 || files[0].empty()) {
    problem = "expected one REPORT file besides the options";
    return std::nullopt;
  }
  parsed.report = std::string(files[0]);
  return parsed;
}

// One of the three options is enough, so a command line with --names but no --records gets the
// message about records, not the one about four files.
bool records_form(std::span<const std::string_view> args) {
  for (std::string_view a : args)
    if (a == "--records" || a == "--names" || a == "--analysis") return true;
  return false;
}

int run(std::span<const std::string_view> args) {
  if (records_form(args)) {
    std::string problem;
    const std::optional<RecordArguments> parsed = parse_records_form(args, problem);
    if (!parsed) return usage_error(kHetero, problem);
    // The lambda refers to `parsed`, which outlives the call because run_library returns the
    // status from within this block.
    return run_library(
        [&] { pooling::run_record_heterogeneity(parsed->selection, parsed->report); });
  }
  // Least and most are both 4: each file is required and its position decides its role.
  if (int status = check_file_arguments(kHetero, args, 4, 4, "ESTIMATES DESCRIPTIONS REPORT POOLED")) return status;
  pooling::HeterogeneityFiles files{std::string(args[0]), std::string(args[1]),
                                    std::string(args[2]), std::string(args[3])};
  return run_library([&] { pooling::run_heterogeneity(files); });
}

}  // namespace
}  // namespace loomkin::cli
