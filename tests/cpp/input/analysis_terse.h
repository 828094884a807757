// Runs analysis-card readers on a job section written to a scratch file and
// returns the terse report they wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/stop.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::test {

inline constexpr int kJobUnit = 50;
inline constexpr int kTerseUnit = 52;

inline std::string trimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The report's lines without trailing blanks; each three-record page header
// is shown as "<PAGE>", with or without the form feed before it.
inline std::vector<std::string> report_lines(const std::filesystem::path& file) {
  const std::string_view header = io::header_text();
  const std::string affiliation = std::string(33, ' ') + "LOOMKIN " + LOOMKIN_VERSION;
  const auto raw = read_lines(file);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string& line = raw[i];
    const bool page = line.size() >= header.size() &&
                      std::string_view(line).substr(line.size() - header.size()) == header &&
                      i + 2 < raw.size() && trimmed(raw[i + 1]) == affiliation &&
                      raw[i + 2].empty();
    if (page) {
      lines.push_back("<PAGE>");
      i += 2;
      continue;
    }
    lines.push_back(trimmed(line));
  }
  return lines;
}

// What a reader left in the terse report, and the reason if the run stopped.
struct TerseReport {
  std::vector<std::string> lines;
  bool stopped = false;
  std::string stop_reason;
};

// Runs `body` with the job unit open on `cards` (positioned on its first
// line) and the terse unit on a fresh file.
template <class Body>
TerseReport run_on_cards(const std::string& cards, Body&& body) {
  io::header("LOOM-3A", "VERSION 2/89");
  const auto dir = scratch_dir();
  write_file(dir / "job.txt", cards);
  io::open(kJobUnit, (dir / "job.txt").string(), io::OpenStatus::old_file);
  io::open(kTerseUnit, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  TerseReport report;
  try {
    body();
  } catch (const host::Stop& stop) {
    report.stopped = true;
    report.stop_reason = stop.what();
  }
  io::close(kJobUnit);
  io::close(kTerseUnit);
  report.lines = report_lines(dir / "terse.txt");
  return report;
}

// The line errloc writes under a card: the caret under column k.
inline std::string caret(int k) { return std::string(static_cast<std::size_t>(k), ' ') + "^"; }

}  // namespace loomkin::test
