// A job run through the driver in a test's scratch folder, with what the
// tests of whole runs read: the run record, the terse report's lines and the
// console's text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/analysis_terse.h"
#include "input/family_store.h"
#include "support/test_support.h"

namespace loomkin::test {

struct JobRun {
  std::filesystem::path dir = scratch_dir();
  driver::RunRecord record;
  std::vector<std::string> terse;  // without trailing blanks, page headers as "<PAGE>"
  std::string console;

  void run(driver::Program program,
           const std::string& job,
           const std::string& data,
           driver::JobOptions options = {}) {
    testing::internal::CaptureStdout();
    driver::run_job(program, {job, data, (dir / "t.txt").string(), (dir / "p.txt").string()},
                    record, input::FamilyCapacity::unlimited, options);
    console = testing::internal::GetCapturedStdout();
    terse = report_lines(dir / "t.txt");
  }

  std::size_t lines_containing(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& line : terse) n += line.find(text) != std::string::npos;
    return n;
  }
};

// The job file `job` with `card` (a line with its newline) put after its FM
// card, written into `dir`; the new file's path.
inline std::string job_with_card_after_fm(const std::string& job,
                                          const std::string& card,
                                          const std::filesystem::path& dir) {
  std::string text = read_file(job);
  text.insert(text.find('\n', text.find("FM (")) + 1, card);
  const std::filesystem::path path = dir / "with_card.job";
  write_file(path, text);
  return path.string();
}

}  // namespace loomkin::test
