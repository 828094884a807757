/*
 * Runs the hetero command as a process on run records in JSON and checks the report it writes.
 * Most records are composed here with only the fields the command needs; one test uses the record
 * of a real 3a fit instead. Each name asked for becomes a numbered group, pooled over the records,
 * and its line is compared with figures worked out here from Fisher z values and chi-square tail
 * probabilities. The commands run inside a scratch directory, which is why records and reports are
 * named by relative paths. Faulty input must give the expected status and message and leave no
 * report behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace loomkin::test {
namespace {

std::string hetero(const std::string& args) { return std::string(LOOMKIN_CLI) + " hetero " + args; }

// With a status other than "estimated", se and n are ignored and record() writes null for both.
struct Correlation {
  std::string name;
  double r, se, n;
  std::string status = "estimated";
};

// A run record holding what the heterogeneity test reads: one analysis per
// entry of `analyses`, each with its correlations.
std::string record(const std::vector<std::vector<Correlation>>& analyses,
                   const std::string& program = "LOOM-3A") {
  std::ostringstream out;
  // Seventeen significant digits let every double be read back as exactly the same value, so the
  // command pools the numbers the test computes with.
  out.precision(17);
  out << R"({"format": "loomkin-run-record", "schema_version": 1, "program": ")" << program
      << R"(", "complete": true, "analyses": [)";
  for (std::size_t a = 0; a < analyses.size(); ++a) {
    // Analyses are numbered from 1, as --analysis counts them, while the array index starts at 0.
    out << (a ? "," : "") << R"({"number": )" << a + 1 << R"(, "fitted": true, "parameters": [)";
    for (std::size_t i = 0; i < analyses[a].size(); ++i) {
      const Correlation& c = analyses[a][i];
      const bool free = c.status == "estimated";
      out << (i ? "," : "") << R"({"name": ")" << c.name << R"(", "status": ")" << c.status
          << R"(", "estimate": )" << c.r << R"(, "standard_error": )";
      if (free) out << c.se << R"(, "effective_sample_size": )" << c.n << "}";
      else out << R"(null, "effective_sample_size": null})";
    }
    out << "]}";
  }
  out << "]}";
  return out.str();
}

// The first line of a report that begins with `start`, or (last) the last one.
std::string line_starting(const std::vector<std::string>& lines,
                          const std::string& start,
                          bool last = false) {
  // Stays empty when no line matches. A caller's substr(55) then throws, so a missing line fails
  // the test instead of passing quietly.
  std::string found;
  for (const std::string& l : lines) {
    if (!l.starts_with(start)) continue;
    found = l;
    if (!last) break;
  }
  return found;
}

// The same as atanh(r), finite only for r strictly between -1 and 1.
double fisher_z(double r) { return 0.5 * std::log((1 + r) / (1 - r)); }

TEST(RecordHeterogeneity, PoolsEachNameOverTheRecordsAgainstAHandComputation) {
  auto dir = scratch_dir();
  // R12 holds the worked example of three estimates.
  write_file(dir / "a.json", record({{{"R12", 0.5, 0.075, 100}, {"R13", 0.1, 0.09, 120}}}));
  write_file(dir / "b.json", record({{{"R12", 0.3, 0.091, 100}, {"R13", 0.25, 0.1, 80}}}));
  write_file(dir / "c.json", record({{{"R12", 0.2, 0.135, 50}}}));
  // The order of --names sets the group numbers: R12 is reported as 1 and R13 as 2.
  CommandResult run = run_command(
      hetero("--records a.json b.json --names R12,R13 report.txt"), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  auto lines = read_lines(dir / "report.txt");
  ASSERT_FALSE(lines.empty());

  // R12 over a and b: z = (100 z(0.5) + 100 z(0.3)) / 200.
  const double z12 = (fisher_z(0.5) + fisher_z(0.3)) / 2;
  const double r12 = std::tanh(z12);
  // Each squared distance from the pooled z is weighted by its sample size, 100 here. The r
  // version below uses distances between correlations and divides by (1 - r²)².
  const double zchi12 = 100 * std::pow(fisher_z(0.5) - z12, 2) + 100 * std::pow(fisher_z(0.3) - z12, 2);
  const double rchi12 = (100 * std::pow(0.5 - r12, 2) + 100 * std::pow(0.3 - r12, 2)) /
                        std::pow(1 - r12 * r12, 2);
  char expected[160];
  std::snprintf(expected, sizeof expected, "%10.4f%8.2f%10.3f%10.3f%9d", r12, 200.0, rchi12, zchi12, 1);
  // The figures start at column 55, after the number, a blank, the 45 description columns and four
  // blanks.
  EXPECT_EQ(line_starting(lines, "    1 R12").substr(55), expected);
  // One degree of freedom: P(chi2_1 > x) = erfc(sqrt(x / 2)).
  std::snprintf(expected, sizeof expected, "    1 R12             %10.3f%6d%10.4f%12.3f%6d%10.4f",
                rchi12, 1, std::erfc(std::sqrt(rchi12 / 2)), zchi12, 1,
                std::erfc(std::sqrt(zchi12 / 2)));
  // R12 begins a line in two tables, first with the pooled figures and later with the
  // probabilities, so the last match is the one wanted here.
  EXPECT_EQ(line_starting(lines, "    1 R12", true), expected);
  // tanh((120 z(0.1) + 80 z(0.25)) / 200) = 0.16095, weights 120 + 80.
  EXPECT_EQ(line_starting(lines, "    2 R13").substr(55, 18), "    0.1610  200.00");

  // Three records: the worked example, and P(chi2_2 > x) = exp(-x / 2).
  run = run_command(hetero("--names R12 report3.txt --records a.json b.json c.json"), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  lines = read_lines(dir / "report3.txt");
  EXPECT_EQ(line_starting(lines, "    1 R12").substr(55), "    0.3662  250.00     5.108     4.930        2");
  // Only the length of this line is compared. It is built from chi-squares rounded to three
  // decimals, so its last printed digits could differ.
  std::snprintf(expected, sizeof expected, "    1 R12                  5.108     2%10.4f       4.930     2%10.4f",
                std::exp(-5.108 / 2), std::exp(-4.930 / 2));
  const std::string p_line = line_starting(lines, "    1 R12", true);
  ASSERT_EQ(p_line.size(), std::string(expected).size());
  // Columns 38 to 47 hold the probability for the r chi-square, about 0.0778, and columns 66 to 75
  // that for the z chi-square, about 0.0850. The tolerance allows for the four printed decimals.
  EXPECT_NEAR(std::stod(p_line.substr(38, 10)), std::exp(-5.10798 / 2), 1e-4);
  EXPECT_NEAR(std::stod(p_line.substr(66, 10)), std::exp(-4.93047 / 2), 1e-4);
  // The estimates used, with their standard errors, run by run.
  EXPECT_EQ(line_starting(lines, "    2         1  R12"),
            "    2         1  R12          0.30000          0.09100         100.0   b.json");
}

TEST(RecordHeterogeneity, TheSameRecordTwiceIsHomogeneous) {
  auto dir = scratch_dir();
  const std::filesystem::path examples(LOOMKIN_EXAMPLES);
  CommandResult fit = run_command(std::string(LOOMKIN_CLI) + " 3a " +
                                      (examples / "nuclear.job").string() + " " +
                                      (examples / "nuclear.dat").string() +
                                      " t.terse t.prolix --json run.json",
                                  dir);
  ASSERT_EQ(fit.status, 0) << fit.err;
  // The same file under two spellings is accepted as two records. The fit holds more than one
  // analysis, so one has to be chosen.
  CommandResult run = run_command(
      hetero("--records run.json ./run.json --names R12,R65 --analysis 2 report.txt"), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  auto lines = read_lines(dir / "report.txt");
  // Each name pools its estimate with itself: the same r, twice the sample
  // size, no heterogeneity.
  const nlohmann::json record = nlohmann::json::parse(read_file(dir / "run.json"));
  int group = 0;
  for (const char* name : {"R12", "R65"}) {
    ++group;
    // n stays 0 when the name is not found, and the assertion after the loop then stops the test
    // before any line is compared.
    double r = 0, se = 0, n = 0;
    // Index 1 is the analysis that --analysis 2 selects.
    for (const auto& p : record["analyses"][1]["parameters"]) {
      if (p["name"] != name) continue;
      r = p["estimate"];
      se = p["standard_error"];
      n = p["effective_sample_size"];
    }
    ASSERT_GT(n, 0) << name;
    char expected[96];
    // Two equal estimates have their own value as mean, so both chi-squares are 0, but the pair
    // still counts as one degree of freedom.
    std::snprintf(expected, sizeof expected, "%10.4f%8.2f%10.3f%10.3f%9d", r, 2 * n, 0.0, 0.0, 1);
    EXPECT_EQ(line_starting(lines, "    " + std::to_string(group) + " " + name).substr(55), expected)
        << name;
    std::snprintf(expected, sizeof expected, "    1         2  %s%17.5f%17.5f%14.1f", name, r, se, n);
    // The label takes 20 characters and the three numbers 17 + 17 + 14, together 68; the record's
    // path after them is left out of the comparison.
    EXPECT_EQ(line_starting(lines, std::string("    1         2  ") + name).substr(0, 68), expected)
        << name;
  }
}

// Status 2 goes with a command line that is wrong in itself, such as a missing --names; status 1
// goes with refusals over the files or over a name that cannot be pooled.
struct Refusal {
  const char* what;
  std::string args;
  int status;
  const char* message;
};

TEST(RecordHeterogeneity, RefusesFaultyRecordsAndArguments) {
  auto dir = scratch_dir();
  // R13 is fixed, so its standard error and sample size are null and there is nothing to weight it
  // by.
  write_file(dir / "one.json", record({{{"R12", 0.5, 0.07, 100}, {"R13", 0.2, 0, 0, "fixed"}}}));
  // Two analyses make the choice ambiguous without --analysis, while --analysis 2 fails on
  // one.json, which has a single one.
  write_file(dir / "two.json", record({{{"R12", 0.4, 0.07, 100}}, {{"R12", 0.3, 0.07, 90}}}));
  write_file(dir / "3b.json", record({{{"R12", 0.4, 0.07, 100}}}, "LOOM-3B"));
  write_file(dir / "text.json", "R12 0.5 100\n");
  // The reason given under "stop" has to reappear in the refusal, so that the user learns why the
  // run has no fitted analysis.
  write_file(dir / "stopped.json",
             R"({"format": "loomkin-run-record", "program": "LOOM-3A", "complete": false,
                 "stop": {"text": "", "reason": "LOOMKIN: CODING ERROR IN DATA FILE: d.csv, LINE 3"},
                 "analyses": []})");
  const std::vector<Refusal> cases = {
      {"a fixed correlation", "--records one.json one.json --names R13 r.txt", 1,
       "RUN RECORD 'one.json': R13 IS NOT ESTIMATED (fixed)"},
      {"several analyses, none chosen", "--records one.json two.json --names R12 r.txt", 1,
       "RUN RECORD 'two.json': HOLDS 2 ANALYSES: CHOOSE ONE WITH --analysis"},
      {"an analysis that is not there", "--records one.json two.json --names R12 --analysis 2 r.txt",
       1, "RUN RECORD 'one.json': HAS NO ANALYSIS 2"},
      {"a LOOM-3B record", "--records one.json 3b.json --names R12 r.txt", 1,
       "RUN RECORD '3b.json': IS NOT A LOOM-3A RUN"},
      {"not a record", "--records one.json text.json --names R12 r.txt", 1,
       "RUN RECORD 'text.json': IS NOT A RUN RECORD"},
      {"a missing record", "--records one.json none.json --names R12 r.txt", 1,
       "RUN RECORD 'none.json': CANNOT BE OPENED: No such file or directory"},
      {"a directory", "--records one.json . --names R12 r.txt", 1,
       "RUN RECORD '.': IS A DIRECTORY"},
      {"the record of a stopped run", "--records one.json stopped.json --names R12 r.txt", 1,
       "RUN RECORD 'stopped.json': HOLDS NO FITTED ANALYSIS: THE RUN STOPPED (LOOMKIN: CODING "
       "ERROR IN DATA FILE: d.csv, LINE 3)"},
      {"a name not in the record", "--records one.json one.json --names R14 r.txt", 1,
       "RUN RECORD 'one.json': HAS NO PARAMETER R14"},
      {"a mean", "--records one.json one.json --names UPF r.txt", 1,
       "'UPF' IS NOT A CORRELATION OF LOOM-3A"},
      {"the report is a record", "--records one.json one.json --names R12 ./one.json", 1,
       "HETERO: THE REPORT FILE IS THE RUN RECORD"},
      {"one record", "--records one.json --names R12 r.txt", 2, "at least two run records"},
      {"no names", "--records one.json one.json r.txt", 2, "--names is missing"},
      {"the report swallowed by --records", "--names R12 --records one.json one.json r.txt", 2,
       "expected one REPORT file"},
      {"a repeated name", "--records one.json one.json --names R12,R12 r.txt", 2, "repeats R12"},
      {"an empty name", "--records one.json one.json --names R12, r.txt", 2, "empty name"},
      {"analysis 0", "--records one.json one.json --names R12 --analysis 0 r.txt", 2,
       "--analysis needs one analysis number"},
  };
  // One case names ./one.json as the report, another spelling of an input. The contents are kept
  // to show that the record was not overwritten.
  const std::string one_before = read_file(dir / "one.json");
  for (const Refusal& c : cases) {
    CommandResult run = run_command(hetero(c.args), dir);
    EXPECT_EQ(run.status, c.status) << c.what;
    // Both streams are searched, so the test does not fix which of them carries the message.
    EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << c.what << ": " << run.err;
    // All cases share the directory, so a report left by one would also fail the cases after it.
    EXPECT_FALSE(std::filesystem::exists(dir / "r.txt")) << c.what;
  }
  EXPECT_EQ(read_file(dir / "one.json"), one_before);
}

}  // namespace
}  // namespace loomkin::test
