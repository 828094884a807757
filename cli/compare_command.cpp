// loomkin compare RECORD_3A RECORD_3B [REPORT] [--json FILE] [--analyses I,J]:
// a LOOM-3B analysis against the saturated LOOM-3A analysis of the same
// families, from their run records.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "driver/model_comparison.h"

namespace loomkin::cli {
namespace {

// Sorts the arguments into options and files, hands the two record files to the driver library and
// writes the outcome as a report and, if asked, as JSON. option_value takes out the two known
// options, and what is left is judged by check_file_arguments after the loop. A refusal from the
// library and a failed write both end through refused with kStopped, while faulty arguments give a
// usage error before a record is read.
constexpr std::string_view kUsage =
    "usage: loomkin compare RECORD_3A RECORD_3B [REPORT] [--json FILE] [--analyses I,J]\n\n"
    "Compares a LOOM-3B analysis (the path model) with the saturated LOOM-3A\n"
    "analysis (every mean, variance and correlation free) of the same families,\n"
    "from the run records that 'loomkin 3a|3b --json' wrote: the likelihood-ratio\n"
    "chi-square -2 ln L(3B) - (-2 ln L(3A)) on free(3A) - free(3B) degrees of\n"
    "freedom with its p-value (and, when LOOM-3B parameters are at a bound, the\n"
    "chi-bar-square mixture's p-value with its rule), RMSEA with its 90% interval,\n"
    "CFI and TLI against the independence model of the data, SRMR, and for each\n"
    "correlation the LOOM-3A estimate, the LOOM-3B expected value, the difference\n"
    "and a standardised residual (docs/guide.md). The report goes to REPORT, or to\n"
    "standard output; --json FILE writes the same as a JSON document. The first\n"
    "analysis of each record is taken unless --analyses I,J names them.\n"
    "The comparison is refused, with the reason, when the records are of different\n"
    "data, when a fit has not converged, or when the LOOM-3A analysis is not the\n"
    "saturated one for the LOOM-3B analysis' means and variances.\n"
    "Exit status: 0 compared, 1 refused (or a record could not be read), 2 usage error.\n";

int run(std::span<const std::string_view> args);
const Command kCompare{"compare", "a LOOM-3B analysis against the saturated LOOM-3A one", kUsage,
                       run};
// Must follow kCompare, which the constructor reads; definitions in one source file are
// initialised from top to bottom.
const Registration registration(kCompare);

// Takes 1 or more and nothing else in the text; "0", "2x", an empty text and a number too large
// for int give none. Zero has to be refused because run passes it on for "not named".
std::optional<int> whole_number(std::string_view text) {
  int k = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
  if (error != std::errc() || end != text.data() + text.size() || k < 1) return std::nullopt;
  return k;
}

// The value of option `name` at args[i], given as "NAME VALUE" (i then moves
// to the value; empty when none follows) or "NAME=VALUE"; none when args[i]
// is not the option.
std::optional<std::string_view> option_value(std::span<const std::string_view> args,
                                             std::size_t& i,
                                             std::string_view name) {
  // Moving i here makes the caller's loop step over the value.
  if (args[i] == name) return i + 1 < args.size() ? args[++i] : std::string_view();
  // The '=' must come straight after the name, so "--jsonfile" is not taken for "--json".
  if (args[i].starts_with(name) && args[i].size() > name.size() && args[i][name.size()] == '=')
    return args[i].substr(name.size() + 1);
  return std::nullopt;
}

int refused(const std::string& why) {
  std::fprintf(stderr, "loomkin compare: refused: %s\n", why.c_str());
  return kStopped;
}

int run(std::span<const std::string_view> args) {
  std::vector<std::string_view> files;
  std::optional<std::string> json;
  std::optional<std::pair<int, int>> analyses;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (const auto value = option_value(args, i, "--json")) {
      if (json) return usage_error(kCompare, "--json given twice");
      // A leading '-' is refused so that in "--json --analyses 1,2" the second option does not
      // become the file name.
      if (value->empty() || value->front() == '-')
        return usage_error(kCompare, "--json needs a file name");
      json = std::string(*value);
    } else if (const auto pair = option_value(args, i, "--analyses")) {
      // For "2,3" the comma is at 1, giving 2 and 3. Without a comma, first is the whole text and
      // second is none; in "1,2,3" the second part "2,3" is not a number, so both are errors.
      const std::size_t comma = pair->find(',');
      const auto first = whole_number(pair->substr(0, comma));
      const auto second =
          comma == std::string_view::npos ? std::nullopt : whole_number(pair->substr(comma + 1));
      if (analyses) return usage_error(kCompare, "--analyses given twice");
      if (!first || !second)
        return usage_error(kCompare, "--analyses needs two analysis numbers I,J");
      analyses = std::pair(*first, *second);
    } else {
      // Unknown options land here too and are refused by check_file_arguments for their leading
      // '-'.
      files.push_back(args[i]);
    }
  }
  // A nonzero status is the usage error, already printed.
  if (int status = check_file_arguments(kCompare, files, 2, 3, "RECORD_3A RECORD_3B [REPORT]"))
    return status;

  const driver::ComparisonOutcome outcome =
      driver::compare_record_files(std::string(files[0]), std::string(files[1]),
                                   analyses ? analyses->first : 0, analyses ? analyses->second : 0);
  // No comparison means that the outcome carries the reason instead.
  if (!outcome.comparison) return refused(outcome.refusal);

  const std::string report = driver::comparison_report(*outcome.comparison);
  if (files.size() == 3) {
    if (!driver::write_text_file(std::string(files[2]), report))
      return refused("cannot write the report " + std::string(files[2]));
  } else {
    std::fwrite(report.data(), 1, report.size(), stdout);
  }
  // The report is out before the JSON file is tried, so a failure here leaves the report in place
  // and still gives kStopped.
  if (json && !driver::write_text_file(*json, driver::comparison_json(*outcome.comparison)))
    return refused("cannot write " + *json);
  return kCompleted;
}

}  // namespace
}  // namespace loomkin::cli
