// Running a job through the CLI with --json and reading back its document
// and its terse report.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace loomkin::test {

struct RecordedRun {
  CommandResult command;
  nlohmann::json document;
  std::vector<std::string> terse;
};

// Runs `loomkin <program> job data terse.txt prolix.txt --json run.json` in `dir`.
inline RecordedRun run_recorded(const std::filesystem::path& dir,
                                const std::string& program,
                                const std::string& job,
                                const std::string& data) {
  RecordedRun run;
  run.command = run_command(std::string(LOOMKIN_CLI) + " " + program + " " + job + " " + data +
                                " terse.txt prolix.txt --json run.json",
                            dir);
  if (std::filesystem::exists(dir / "run.json"))
    run.document = nlohmann::json::parse(read_file(dir / "run.json"));
  run.terse = read_lines(dir / "terse.txt");
  return run;
}

inline std::filesystem::path project_dir() {
  return std::filesystem::path(LOOMKIN_EXAMPLES).parent_path().parent_path();  // inst/extdata
}

// Validates a document against docs/run-record.schema.json with Debian's
// python3-jsonschema; the validator's messages on failure.
inline CommandResult validate_against_schema(const std::filesystem::path& document) {
  const auto root = project_dir();
  return run_command("/usr/bin/python3 '" + (root / "tools/validate-run-record.py").string() +
                         "' '" + (root / "docs/run-record.schema.json").string() + "' '" +
                         document.string() + "'",
                     document.parent_path());
}

// The numbers after `label` on the first report line that starts with it.
inline std::vector<std::string> printed_after(const std::vector<std::string>& lines,
                                              const std::string& label,
                                              std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(label, 0) != 0) continue;
    std::istringstream in(lines[i].substr(label.size()));
    std::vector<std::string> numbers;
    for (std::string word; in >> word;) numbers.push_back(word);
    return numbers;
  }
  ADD_FAILURE() << "no report line starts with '" << label << "'";
  return {};
}

// The fields of `width` characters after `label` on the first report line
// that starts with it, each without its blanks: a number too wide for its
// field (asterisks, or one that fills it) stays apart from its neighbours.
inline std::vector<std::string> fields_after(const std::vector<std::string>& lines,
                                             const std::string& label,
                                             std::size_t width,
                                             std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(label, 0) != 0) continue;
    std::vector<std::string> fields;
    for (std::size_t at = label.size(); at < lines[i].size(); at += width) {
      std::istringstream in(lines[i].substr(at, width));
      std::string word;
      in >> word;
      fields.push_back(word);
    }
    return fields;
  }
  ADD_FAILURE() << "no report line starts with '" << label << "'";
  return {};
}

// Whether `value` prints as `printed` (a fixed-point or E-format number):
// they differ by at most half a unit in the last printed digit. A field of
// asterisks is a value too large for it (at least 10 in every field the
// reports fill with three decimals or more).
inline void expect_prints_as(double value, const std::string& printed, const std::string& what) {
  if (!printed.empty() && printed.find_first_not_of('*') == std::string::npos) {
    EXPECT_GE(std::abs(value), 9.9995) << what << " printed " << printed;
    return;
  }
  const std::size_t exponent = printed.find_first_of("Ee");
  const std::string mantissa = printed.substr(0, exponent);
  const std::size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  const int power = exponent == std::string::npos ? 0 : std::stoi(printed.substr(exponent + 1));
  const double half_unit = 0.5 * std::pow(10.0, power - decimals);
  EXPECT_NEAR(value, std::stod(printed), half_unit * (1 + 1e-9)) << what << " printed " << printed;
}

}  // namespace loomkin::test
