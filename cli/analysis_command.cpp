// loomkin 3a|3b JOB DATA TERSE [PROLIX] [--json FILE] [--per-family]
// [--no-polish] [--starts K] [--profile NAMES|ALL [--level L]]
// [--families FILE]: run one job of an analysis program.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "driver/entry_points.h"
#include "input/analysis_options.h"
#include "models/shared_likelihood.h"

namespace loomkin::cli {
namespace {

// Turns the arguments of the 3a and 3b commands into one call of driver::run_job. Both commands
// share run_program, which has split_arguments separate the options from the file names, checks
// the number of files and then runs the job inside run_library. Options and files may come in any
// order, and a bad argument ends in usage_error before the job starts. The two commands differ in
// the program they pass on and in their usage text.
constexpr std::string_view kJsonOption = "--json";
constexpr std::string_view kPerFamilyOption = "--per-family";
constexpr std::string_view kNoPolishOption = "--no-polish";
constexpr std::string_view kStartsOption = "--starts";
constexpr std::string_view kProfileOption = "--profile";
constexpr std::string_view kLevelOption = "--level";
constexpr std::string_view kFamiliesOption = "--families";

// The count of --starts: a whole number from 1 to the most an IT card may ask.
std::optional<int> starts_count(std::string_view text) {
  int k = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
  // The whole text must be the number: "10x" stops the parse at x and is refused, as are an empty
  // text, "+5" (from_chars takes no plus sign) and a value too large for int.
  if (error != std::errc() || end != text.data() + text.size() || k < 1 || k > input::kMaxStarts)
    return std::nullopt;
  return k;
}

// The value of option `name` at args[i], given as "NAME VALUE" or
// "NAME=VALUE" (i then on the value); nullopt when args[i] is not the option,
// an empty text when the value is missing.
std::optional<std::string_view> option_value(std::span<const std::string_view> args,
                                             std::size_t& i,
                                             std::string_view name) {
  // Stepping i onto the value makes the caller's loop go on after it. The next argument is taken
  // whatever it looks like, so refusing one that is itself an option is left to the caller's check
  // of the value.
  if (args[i] == name) return i + 1 < args.size() ? args[++i] : std::string_view();
  // The character after the name must be '=', so "--levels=0.9" is not taken for --level.
  // "--level=" matches and yields an empty text, the same as a missing value.
  if (args[i].size() > name.size() && args[i].starts_with(name) && args[i][name.size()] == '=')
    return args[i].substr(name.size() + 1);
  return std::nullopt;
}

// The confidence level of --level: a number strictly between 0 and 1.
std::optional<double> level_value(std::string_view text) {
  double level = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // Written as a negated range so that "nan", which from_chars accepts, is refused too: every
  // comparison with it is false. A percentage such as 95 is out of range; 0.95 is meant.
  if (error != std::errc() || end != text.data() + text.size() || !(level > 0.0 && level < 1.0))
    return std::nullopt;
  return level;
}

// The file arguments with the --json option (as "--json FILE" or
// "--json=FILE"), the --per-family and --no-polish flags and --starts (as
// "--starts K" or "--starts=K"), anywhere among them, taken out.
struct ProgramArguments {
  // Views into the caller's arguments, in the order given, which decides which file is JOB, DATA,
  // TERSE and PROLIX.
  std::vector<std::string_view> files;
  // Unset when no record is asked for; this also tells split_arguments whether --json has been
  // seen.
  std::optional<std::string> json;
  // Kept apart from the options because run_program applies it to the shared likelihood object,
  // not through run_job.
  bool per_family = false;
  driver::JobOptions options;
};

// Empty when an option is unknown, given twice or without its value;
// `problem` then says why, naming the argument.
std::optional<ProgramArguments> split_arguments(std::span<const std::string_view> args,
                                                std::string& problem) {
  ProgramArguments split;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Set only by the two --json forms. Every other branch below continues or returns, so the code
    // after the chain deals with --json alone.
    std::optional<std::string_view> value;
    // Repeating one of the two plain flags only sets the same value again, so it is not an error,
    // unlike a repeated option with a value.
    if (args[i] == kPerFamilyOption) {
      split.per_family = true;
      continue;
    }
    if (args[i] == kNoPolishOption) {
      split.options.polish = false;
      continue;
    }
    // Comparing with the "=" included lets "--startsX" fall through to the unknown-option branch.
    if (args[i] == kStartsOption || args[i].starts_with(std::string(kStartsOption) + "=")) {
      const std::string_view text = args[i] == kStartsOption
                                        ? (i + 1 < args.size() ? args[++i] : std::string_view())
                                        : args[i].substr(kStartsOption.size() + 1);
      const std::optional<int> k = starts_count(text);
      // A count of 0 stands for "not given yet"; starts_count never returns 0, so any other value
      // means an earlier --starts.
      if (!k || split.options.starts != 0) {
        // The 100 here is plain text while the check uses input::kMaxStarts, so the two have to be
        // changed together.
        problem = split.options.starts != 0 ? "--starts given twice"
                                            : "--starts needs a count from 1 to 100";
        return std::nullopt;
      }
      split.options.starts = *k;
      continue;
    }
    if (const std::optional<std::string_view> names = option_value(args, i, kProfileOption)) {
      // When the names are refused, the text in problem comes from profile_request. A second
      // --profile is not parsed at all and gets its message below.
      std::optional<driver::ProfileRequest> request =
          split.options.profile.empty() ? driver::profile_request(*names, problem) : std::nullopt;
      if (!request) {
        if (!split.options.profile.empty()) problem = "--profile given twice";
        return std::nullopt;
      }
      // The new request replaces the stored one whole, so a level from an earlier --level is
      // carried over first. With "--level 0.9 --profile ALL" the 0.9 would otherwise be lost. This
      // relies on empty() ignoring the level; if it did not, that same line would be reported as a
      // second --profile.
      request->level = split.options.profile.level;
      split.options.profile = std::move(*request);
      continue;
    }
    if (const std::optional<std::string_view> file = option_value(args, i, kFamiliesOption)) {
      // Refusing a leading '-' keeps "--families --json out" from using "--json" as the file name.
      // As empty names are refused as well, a non-empty families_file is proof of an earlier
      // --families.
      if (!split.options.families_file.empty() || file->empty() || file->front() == '-') {
        problem = split.options.families_file.empty() ? "--families needs a file name"
                                                      : "--families given twice";
        return std::nullopt;
      }
      split.options.families_file = std::string(*file);
      continue;
    }
    if (const std::optional<std::string_view> text = option_value(args, i, kLevelOption)) {
      const std::optional<double> level = level_value(*text);
      // The level is stored in the profile request even before --profile is seen; whether it has
      // one to belong to is decided after the loop.
      if (!level || split.options.profile.level) {
        problem = split.options.profile.level ? "--level given twice"
                                              : "--level needs a number between 0 and 1";
        return std::nullopt;
      }
      split.options.profile.level = level;
      continue;
    }
    if (args[i] == kJsonOption) {
      if (i + 1 == args.size()) {
        problem = "--json needs a file name";
        return std::nullopt;
      }
      value = args[++i];
    } else if (args[i].starts_with(std::string(kJsonOption) + "=")) {
      // "--json=" gives an empty value here, which the check after the chain refuses.
      value = args[i].substr(kJsonOption.size() + 1);
    } else if (args[i].size() > 1 && args[i].front() == '-') {
      // Has to come after all known options, since it catches whatever else starts with '-'. A
      // lone "-" is too short for it and counts as a file.
      problem = "unknown option '" + std::string(args[i]) + "'";
      return std::nullopt;
    } else {
      // Empty and blank arguments land here as well and keep their position; run_program depends
      // on that for a blank PROLIX.
      split.files.push_back(args[i]);
      continue;
    }
    if (split.json) {
      problem = "--json given twice";
      return std::nullopt;
    }
    if (value->empty() || value->front() == '-') {
      problem = "--json needs a file name";
      return std::nullopt;
    }
    split.json = std::string(*value);
  }
  // Can only be checked once all arguments are read, because --level may stand before --profile.
  if (split.options.profile.level && split.options.profile.empty()) {
    problem = "--level needs --profile";
    return std::nullopt;
  }
  return split;
}

// Returns the exit status: that of usage_error or check_file_arguments when the arguments are
// wrong, otherwise that of run_library.
int run_program(driver::Program program,
                const Command& self,
                std::span<const std::string_view> args) {
  std::string problem;
  const std::optional<ProgramArguments> split = split_arguments(args, problem);
  if (!split) return usage_error(self, problem);
  // A copy, because split is const and a blank PROLIX may have to be dropped. That happens before
  // the files are counted, so three names and a blank pass as three.
  std::vector<std::string_view> files = split->files;
  // A blank PROLIX, like a missing one, sends the prolix report to standard
  // output.
  if (files.size() == 4 && files[3].find_first_not_of(' ') == std::string_view::npos)
    files.pop_back();
  // A nonzero status ends the command here. The indexing of files[0] to files[2] below depends on
  // this check.
  if (int status = check_file_arguments(self, files, 3, 4, "JOB DATA TERSE [PROLIX]"))
    return status;
  // Changes the likelihood object shared by the process, so it has to precede run_job. Nothing
  // here sets it back.
  if (split->per_family) {
    models::shared_family_likelihood().set_summation(models::FamilySummation::per_family);
  }
  // Copies the views into strings of its own; an empty fourth name stands for a PROLIX that was
  // not given.
  driver::JobFileNames names{std::string(files[0]), std::string(files[1]), std::string(files[2]),
                             files.size() == 4 ? std::string(files[3]) : std::string()};
  constexpr auto kFamilies = input::FamilyCapacity::unlimited;
  if (split->json)
    return run_library(
        [&] { driver::run_job(program, names, *split->json, kFamilies, split->options); });
  return run_library([&] { driver::run_job(program, names, kFamilies, split->options); });
}

// Written by hand: a new option or a changed limit in split_arguments has to be entered here too.
// The default level of 0.95 is not set in this file; without --level the request's level simply
// stays unset.
constexpr std::string_view kUsage3a =
    "usage: loomkin 3a JOB DATA TERSE [PROLIX] [--json FILE] [--per-family]\n"
    "                  [--no-polish] [--starts K] [--profile NAMES|ALL [--level L]]\n"
    "                  [--families FILE]\n\n"
    "Runs the LOOM-3A analyses (means, variances and familial correlations) of the\n"
    "job file JOB on the data file DATA. The terse report goes to TERSE, the prolix\n"
    "report (field table, optimizer trace, goodness of fit) to PROLIX, or to standard\n"
    "output when PROLIX is not given. With --json FILE the run's record (data counts,\n"
    "family summary, every analysis' cards, estimates and fit statistics, likelihood-\n"
    "ratio tests of every nested pair of converged analyses) is also written to FILE\n"
    "as a JSON document (docs/run-record.schema.json), marked incomplete when the\n"
    "run stops.\n"
    "With --per-family the likelihood is summed family by family in storage order\n"
    "instead of from the families grouped by count vector: the two agree to rounding,\n"
    "and --per-family reproduces the reports of the first versions to the last digit.\n"
    "Each fit ends with a second stage from the optimizer's end point (sequential\n"
    "quadratic programming with exact gradients, never at a point where a family's\n"
    "covariance matrix is not positive definite); --no-polish fits every analysis\n"
    "with the optimizer alone, as POLISH=0 on its IT card does for one analysis.\n"
    "--starts K (1 to 100) fits every analysis from its start and from K - 1 starts\n"
    "drawn around it (the same job draws the same starts), reports the best fit and\n"
    "lists the distinct optima reached, as NSTART=K on an IT card does for one.\n"
    "--profile NAMES (comma-separated, or ALL for every free parameter) adds to each\n"
    "analysis the profile-likelihood intervals of those parameters at level L (0.95\n"
    "unless --level says otherwise): each bound is where -2 ln L, with the other\n"
    "parameters re-optimised, rises by the chi-square(1) quantile over the optimum;\n"
    "a bound marked B is the parameter's own (a one-sided interval), NA says why\n"
    "there is none. The table follows the analysis' report and the record lists the\n"
    "intervals; PROFILE=1 and LEVEL=L on an IT card do the same for one analysis.\n"
    "A name may also be a contrast or sum of two parameters (FF-FM, R13+R24) or,\n"
    "for 3b, a variance component: GENETIC_CHILD, CULTURAL_CHILD, COVARIANCE_CHILD,\n"
    "RESIDUAL_CHILD, the same with _ADULT, and RGE.\n"
    "--families FILE writes, for every fitted analysis and family, the family's\n"
    "values, its term of -2 ln L, its Mahalanobis distance d2 with P(chi-square >\n"
    "d2) on as many degrees of freedom as values, its one-step influence on the\n"
    "estimates and a Cook-type distance to FILE as CSV (docs/guide.md), and lists\n"
    "in the terse report the ten most influential families and those beyond the\n"
    "Bonferroni 5% limit of d2.\n"
    "Exit status: 0 completed, 1 stopped, 2 usage error.\n";

// Refers to the 3a text for the shared options, so a change there also changes what this one
// promises.
constexpr std::string_view kUsage3b =
    "usage: loomkin 3b JOB DATA TERSE [PROLIX] [--json FILE] [--per-family]\n"
    "                  [--no-polish] [--starts K] [--profile NAMES|ALL [--level L]]\n"
    "                  [--families FILE]\n\n"
    "Runs the LOOM-3B analyses (genetic and cultural transmission paths) of the job\n"
    "file JOB on the data file DATA and lists the job file at the end of the terse\n"
    "report TERSE. The prolix report goes to PROLIX, or to standard output when\n"
    "PROLIX is not given. With --json FILE the run's record (as for 3a, with the\n"
    "expected correlations, constraint values and variance components) is also\n"
    "written to FILE as a JSON document, marked incomplete when the run stops.\n"
    "--per-family, --no-polish and --families as for 3a.\n"
    "The estimated paths a PA card does not set start where the paths' correlations\n"
    "best match the approximate correlations (START=0 on the IT card: from their\n"
    "defaults). --starts K fits from several starts, and --profile gives profile-\n"
    "likelihood intervals, as for 3a.\n"
    "Exit status: 0 completed, 1 stopped, 2 usage error.\n";

// Declared ahead because each command holds a pointer to its function, while the function passes
// that same command to run_program for its usage errors.
int run_3a(std::span<const std::string_view> args);
int run_3b(std::span<const std::string_view> args);

const Command k3a{"3a", "run the LOOM-3A analyses of a job", kUsage3a, run_3a};
const Command k3b{"3b", "run the LOOM-3B analyses of a job", kUsage3b, run_3b};

int run_3a(std::span<const std::string_view> args) {
  return run_program(driver::Program::loom3a, k3a, args);
}
int run_3b(std::span<const std::string_view> args) {
  return run_program(driver::Program::loom3b, k3b, args);
}

// Objects of one file are initialised in the order of their definitions, so these have to stay
// below k3a and k3b, which they take as arguments.
const Registration register_3a(k3a);
const Registration register_3b(k3b);

}  // namespace
}  // namespace loomkin::cli
