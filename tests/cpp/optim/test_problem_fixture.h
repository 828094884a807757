// Runs one built-in test problem with its report on unit 21 and its trace on
// unit 22, both in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/record_io.h"
#include "optim/test_problem_run.h"
#include "optim/test_problems.h"
#include "support/test_support.h"

namespace loomkin::optim::test {

class TestProblemFixture {
 protected:
  void open_units() {
    dir_ = loomkin::test::scratch_dir();
    io::open(kTestReportUnit, (dir_ / "report.txt").string(), io::OpenStatus::unknown);
    io::open(kTestTraceUnit, (dir_ / "trace.txt").string(), io::OpenStatus::unknown);
  }
  std::vector<std::string> close_units() {
    io::close(kTestReportUnit);
    io::close(kTestTraceUnit);
    return loomkin::test::read_lines(dir_ / "report.txt");
  }
  std::filesystem::path dir_;
};

// The numbers of a report line after `label`, read as list-directed values.
inline std::vector<double> numbers_after(const std::string& line, const std::string& label) {
  std::vector<double> values;
  std::size_t at = line.find(label);
  if (at == std::string::npos) return values;
  std::string rest = line.substr(at + label.size());
  std::size_t used = 0;
  while (!rest.empty()) {
    try {
      values.push_back(std::stod(rest, &used));
    } catch (const std::exception&) {
      break;
    }
    rest = rest.substr(used);
  }
  return values;
}

inline const std::string* line_with(const std::vector<std::string>& lines,
                                    const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return &l;
  return nullptr;
}

}  // namespace loomkin::optim::test
