// Jobs on CSV data files, run as a user runs them: the same data in CSV and in
// fixed columns give the same reports, and families whose records are not
// together are warned about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/hostile_run.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin::cli {
namespace {

const std::filesystem::path kTutorial = std::filesystem::path(LOOMKIN_EXAMPLES) / "csv";

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// The tutorial's CSV records (id,po,age,ph,in) in fixed columns: ID in A5,
// then PO, PH and IN with their digits as written, NA left blank.
std::string in_fixed_columns(const std::vector<std::string>& records) {
  std::string fixed;
  for (const std::string& record : records) {
    std::vector<std::string> f = split(record, ',');
    auto field = [](const std::string& text, int width) {
      char out[32];
      std::snprintf(out, sizeof out, "%*s", width, text == "NA" ? "" : text.c_str());
      return std::string(out);
    };
    fixed += field(f[0], 5) + " " + f[1] + " " + field(f[3], 12) + " " + field(f[4], 12) + "\n";
  }
  return fixed;
}

std::string terse_of(const std::filesystem::path& dir, const char* program) {
  const test::CommandResult run = test::run_command(
      std::string(LOOMKIN_CLI) + " " + program + " job.txt data.txt terse.txt prolix.txt --json run.json",
      dir);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string terse = test::mask_run_stamps(test::read_file(dir / "terse.txt"));
  // The FM card and the CSV file's columns are the lines that differ; LOOM-3B
  // lists the card again at the end.
  std::string kept;
  for (const std::string& line : split(terse, '\n'))
    if (line.find(" FM (") != 0 && line.find("          COLUMNS READ ") != 0) kept += line + "\n";
  return kept;
}

TEST(CsvJob, ACsvFileAndTheSameDataInFixedColumnsGiveTheSameReports) {
  std::vector<std::string> records = test::read_lines(kTutorial / "families.csv");
  ASSERT_EQ(records.front(), "id,po,age,ph,in");
  records.erase(records.begin());
  const std::string job = test::read_file(kTutorial / "families.job");
  const std::string csv_card = "FM (CSV) ID PO PH IN";
  ASSERT_NE(job.find(csv_card), std::string::npos);
  std::string fixed_job = job;
  fixed_job.replace(job.find(csv_card), csv_card.size(), "FM (A5,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN");

  const auto csv_dir = test::scratch_dir() / "csv";
  const auto fixed_dir = test::scratch_dir() / "fixed";
  std::filesystem::create_directories(csv_dir);
  std::filesystem::create_directories(fixed_dir);
  std::filesystem::copy_file(kTutorial / "families.csv", csv_dir / "data.txt");
  test::write_file(csv_dir / "job.txt", job);
  test::write_file(fixed_dir / "data.txt", in_fixed_columns(records));
  test::write_file(fixed_dir / "job.txt", fixed_job);
  for (const char* program : {"3a", "3b"}) {
    SCOPED_TRACE(program);
    const std::string from_csv = terse_of(csv_dir, program);
    EXPECT_NE(from_csv.find("SUMMARY OUTPUT"), std::string::npos);
    EXPECT_EQ(from_csv, terse_of(fixed_dir, program));
  }
}

// A CSV file piped in as /dev/stdin (read once, into a copy) gives the report
// of the file itself; the run ends, which a pipe opened for writing too would
// never let it do, hence the process timeout.
TEST(CsvJob, DataPipedInAsStandardInputGiveTheReportOfTheFile) {
  const auto dir = test::scratch_dir();
  std::filesystem::copy_file(kTutorial / "families.csv", dir / "data.csv");
  std::filesystem::copy_file(kTutorial / "families.job", dir / "job.txt");
  const std::string cli = std::string(LOOMKIN_CLI) + " 3a job.txt ";
  const test::CommandResult from_file = test::run_command(cli + "data.csv file.terse file.prolix", dir);
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  const test::CommandResult piped = test::run_command(
      "cat data.csv | timeout 120 " + cli + "/dev/stdin pipe.terse pipe.prolix", dir);
  ASSERT_EQ(piped.status, 0) << piped.err;
  auto steady = [&](const char* name) {
    std::string kept;
    for (const std::string& line : split(test::mask_run_stamps(test::read_file(dir / name)), '\n'))
      if (line.find(" DATA FILE: ") != 0 && line.find(" TERSE OUTPUT FILE: ") != 0 &&
          line.find(" PROLIX OUTPUT FILE: ") != 0)
        kept += line + "\n";
    return kept;
  };
  const std::string pipe_terse = test::read_file(dir / "pipe.terse");
  EXPECT_NE(pipe_terse.find(" DATA FILE:          /dev/stdin (A STREAM: READ ONCE INTO A TEMPORARY COPY)"),
            std::string::npos);
  EXPECT_NE(pipe_terse.find(" TOTAL INPUT RECORDS         =   2011"), std::string::npos);
  EXPECT_NE(pipe_terse.find(" NO. OF FAMILIES    =    500"), std::string::npos);
  EXPECT_EQ(steady("pipe.terse"), steady("file.terse"));
}

// Records (id,po,ph) whose ID is that of an earlier run of records, counted by
// brute force.
int records_not_grouped(const std::vector<std::string>& records) {
  std::set<std::string> earlier;
  std::string current;
  int count = 0;
  for (const std::string& record : records) {
    const std::string id = split(record, ',')[0];
    if (id != current) {
      if (!current.empty()) earlier.insert(current);
      current = id;
    }
    if (earlier.count(id)) ++count;
  }
  return count;
}

TEST(CsvJob, FamiliesNotTogetherAreWarnedAboutAndRecorded) {
  // The first 40 persons with a phenotype, as they are and sorted by position.
  std::vector<std::string> grouped;
  for (const std::string& record : test::read_lines(kTutorial / "families.csv")) {
    const std::vector<std::string> f = split(record, ',');
    if (f[0] != "id" && f[3] != "NA" && grouped.size() < 40) grouped.push_back(f[0] + "," + f[1] + "," + f[3]);
  }
  std::vector<std::string> by_position = grouped;
  std::stable_sort(by_position.begin(), by_position.end(),
                   [](const std::string& a, const std::string& b) { return split(a, ',')[1] < split(b, ',')[1]; });
  const int expected = records_not_grouped(by_position);
  ASSERT_GT(expected, 0);
  ASSERT_EQ(records_not_grouped(grouped), 0);

  const auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", "FM (CSV) ID PO PH\n<EOF>\n<EOF>\n<EOF>\n");
  struct Case {
    const std::vector<std::string>& records;
    int not_grouped;
  };
  for (const Case& c : {Case{grouped, 0}, Case{by_position, expected}}) {
    std::string data = "ID,PO,PH\n";
    for (const std::string& r : c.records) data += r + "\n";
    test::write_file(dir / "data.txt", data);
    const test::CommandResult run = test::run_command(
        std::string(LOOMKIN_CLI) + " 3a job.txt data.txt terse.txt prolix.txt --json run.json", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string terse = test::read_file(dir / "terse.txt");
    const nlohmann::json record = nlohmann::json::parse(test::read_file(dir / "run.json"));
    EXPECT_EQ(record["data"]["ids_not_grouped"], c.not_grouped);
    if (c.not_grouped == 0) {
      EXPECT_EQ(terse.find("NOT GROUPED"), std::string::npos);
      EXPECT_EQ(run.out.find("NOT GROUPED"), std::string::npos);
    } else {
      EXPECT_NE(terse.find(" ** WARNING: " + std::to_string(expected) + " RECORDS NOT GROUPED BY FAMILY"),
                std::string::npos)
          << terse;
      EXPECT_NE(run.out.find("NOT GROUPED"), std::string::npos) << run.out;  // on the console too
    }
  }
}

}  // namespace
}  // namespace loomkin::cli
