/*
 * Connects the job, data and report files of a run to their units, and moves through job files by
 * their "<EOF>" cards. Opening starts with the checks for clashing names, then takes the reports,
 * then the inputs, so that an input that cannot be read is also explained in the terse report. The
 * skipping and copying functions work from a unit's current position and leave it after the last
 * record they read. The extern "C" entries turn pointer arguments and fixed-width names into
 * values and run the same functions inside host::exported.
 */
#include "driver/job_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <array>
#include <utility>

#include "host/boundary.h"
#include "host/console.h"
#include "host/fixed_text.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "input/stop_line.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/driver.h"

namespace loomkin::driver {
namespace {

[[noreturn]] void refuse(std::string_view what) {
  host::message(std::string("FILES: ") + std::string(what));
  host::stop();
}

// Only the space counts as blank, so a leading tab is kept. A card of blanks gives an empty view;
// otherwise the view points into the caller's card.
std::string_view first_nonblank(std::string_view card) {
  std::size_t k = card.find_first_not_of(' ');
  return k == std::string_view::npos ? std::string_view() : card.substr(k);
}

}  // namespace

// An empty name matches nothing, which lets a blank prolix name pass every check. stat follows
// links, so "job.dat", "./job.dat" and a link to it compare equal once the file exists.
bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The job and data names are not compared with each other, since both are only inputs. The first
// clash ends the run, because refuse does not return.
void check_distinct_files(const JobFileNames& n) {
  if (same_file(n.terse, n.job)) refuse("THE TERSE OUTPUT FILE IS THE JOB FILE");
  if (same_file(n.terse, n.data)) refuse("THE TERSE OUTPUT FILE IS THE DATA FILE");
  if (same_file(n.prolix, n.job)) refuse("THE PROLIX OUTPUT FILE IS THE JOB FILE");
  if (same_file(n.prolix, n.data)) refuse("THE PROLIX OUTPUT FILE IS THE DATA FILE");
  if (same_file(n.prolix, n.terse)) refuse("THE PROLIX OUTPUT FILE IS THE TERSE OUTPUT FILE");
}

namespace {

// Why `name` cannot be read, or empty: said before the open, in words and
// in the terse report, rather than as the record layer's failure.
std::string unreadable(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return std::strerror(errno);
  // Read permission can be granted on a directory, so the access test below would let one through.
  if (S_ISDIR(info.st_mode)) return "IT IS A DIRECTORY";
  if (access(name.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

void open_input(int unit, int terse, std::string_view what, const std::string& name) {
  const std::string why = unreadable(name);
  if (why.empty()) {
    io::open(unit, name, io::OpenStatus::old_file);
    return;
  }
  const std::string problem = "THE " + std::string(what) + " " + name + " CANNOT BE READ: " + why;
  // Written and flushed before stop_with_reason is called, so the line is in the terse file
  // however the run then ends.
  io::write_list(terse, "** " + problem + " **");
  io::flush(terse);
  input::stop_with_reason("LOOMKIN", problem, terse);
}

}  // namespace

void open_job_files(JobUnits& units, const JobFileNames& names) {
  check_distinct_files(names);
  // The reports first, so that a job or data file that cannot be read is
  // said there too.
  io::open(units.terse, names.terse, io::OpenStatus::unknown);
  if (names.prolix.empty()) {
    // Changes the caller's units, so everything written to the prolix unit from here on goes to
    // standard output.
    units.prolix = io::kStdout;
  } else {
    io::open(units.prolix, names.prolix, io::OpenStatus::unknown);
  }
  io::eject(units.terse);
  io::eject(units.prolix);
  open_input(units.job, units.terse, "JOB FILE", names.job);
  open_input(units.data, units.terse, "DATA FILE", names.data);
  struct Listing {
    int unit;
    const char* format;
  };
  // Built after the opens because units.prolix may have changed above. The "/" in the first format
  // sets a blank line before the list.
  const std::array<Listing, 4> listings{{
      {units.job, "(/,' ','JOB FILE:           ',A)"},
      {units.data, "(' ','DATA FILE:          ',A)"},
      {units.terse, "(' ','TERSE OUTPUT FILE:  ',A)"},
      {units.prolix, "(' ','PROLIX OUTPUT FILE: ',A)"},
  }};
  for (const Listing& l : listings) {
    io::UnitInquiry unit = io::inquire(l.unit);
    if (!unit.named || l.unit == io::kStdout) continue;
    // A pipe or FIFO cannot be read twice; the report says it was copied.
    const std::string copied = io::reads_a_copy(l.unit) ? " (A STREAM: READ ONCE INTO A TEMPORARY COPY)" : "";
    io::write(units.terse, l.format, unit.name + copied);
  }
  io::flush(units.terse);
  io::flush(units.prolix);
}

bool ends_description_section(std::string_view card) {
  return first_nonblank(card).substr(0, 5) == "<EOF>";
}

// Stricter than the rule above: "  <EOF> 2" ends a description section but not an analysis
// section. The trim keeps the blank padding of a fixed-width card from spoiling the match.
bool ends_analysis_section(std::string_view card) {
  return host::trim_right(first_nonblank(card)) == "<EOF>";
}

void advfil(int unit, int n, int sections_before) {
  std::array<char, 256> card;
  for (int section = sections_before; section < sections_before + n; ++section) {
    // `section` counts from the start of the file, not of the call: n = 2 with sections_before = 0
    // uses the description rule once and then the analysis rule, while sections_before = 1 uses
    // the analysis rule twice.
    bool (*ends)(std::string_view) = section == 0 ? ends_description_section : ends_analysis_section;
    for (;;) {
      // A missing card stops the run here, whereas cpyfil and advrec return quietly at end of
      // file.
      if (io::read(unit, "(A)", io::CharField(card)) == io::ReadOutcome::end_of_file) {
        host::message("ERROR: END OF FILE ENCOUNTERED BEFORE \"<EOF>\"");
        host::stop();
      }
      if (ends(std::string_view(card.data(), card.size()))) break;
    }
  }
}

void cpyfil(int n, int in, int out) {
  std::array<char, 80> card;
  bool first_line = true;
  for (int copied = 0; copied < n;) {
    if (io::read(in, "(A)", io::CharField(card)) == io::ReadOutcome::end_of_file) return;
    // Done for the first record of the call only; a mark left in place would push a leading
    // "<EOF>" out of column 1 and hide it from the test below.
    if (std::exchange(first_line, false)) input::drop_byte_order_mark(card);
    std::string_view text(card.data(), card.size());
    // The card counts in column 1 or 2. With more leading blanks it is copied as an ordinary
    // record, unlike in advfil.
    if (text.substr(0, 5) == "<EOF>" || text.substr(0, 6) == " <EOF>") {
      io::write_list(out, "<EOF>");
      ++copied;
    } else {
      io::write(out, "(1X,A)", text);
    }
  }
}

void advrec(int unit, int n) {
  for (int i = 0; i < n; ++i)
    if (io::read_list(unit) == io::ReadOutcome::end_of_file) return;
}

}  // namespace loomkin::driver

using namespace loomkin;

extern "C" {

void files_(int32_t* ujob, int32_t* udata, int32_t* uterse, int32_t* uprolx,
            const loomkin_char* jobf, const loomkin_char* dataf, const loomkin_char* tersef,
            const loomkin_char* prolxf) {
  host::exported([&] {
    driver::JobUnits units{*ujob, *udata, *uterse, *uprolx};
    driver::JobFileNames names{std::string(host::c_text(jobf, host::kFileNameWidth)),
                               std::string(host::c_text(dataf, host::kFileNameWidth)),
                               std::string(host::c_text(tersef, host::kFileNameWidth)),
                               std::string(host::c_text(prolxf, host::kFileNameWidth))};
    // This can set units.prolix to 6, and the line below hands that back, so the host's uprolx
    // must be a variable it can see changed.
    driver::open_job_files(units, names);
    *uprolx = units.prolix;
  });
}

void advfil_(const int32_t* unit, const int32_t* n) {
  // sections_before stays 0, so the first section passed in each host call is judged by the
  // description rule.
  host::exported([&] { driver::advfil(*unit, *n); });
}

void cpyfil_(const int32_t* n, const int32_t* uin, const int32_t* uout) {
  host::exported([&] { driver::cpyfil(*n, *uin, *uout); });
}

void advrec_(const int32_t* unit, const int32_t* n) {
  host::exported([&] { driver::advrec(*unit, *n); });
}

}  // extern "C"
