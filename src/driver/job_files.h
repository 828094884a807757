// Opening the four files of a job, and the job-file utilities that skip,
// copy and count sections.
#pragma once

#include <string>
#include <string_view>

namespace loomkin::driver {

// The units of a job: fixed by the entry points and passed down by value;
// `prolix` is 6 (standard output) when the prolix name is blank.
struct JobUnits {
  int job = 50;
  int data = 51;
  int terse = 52;
  int prolix = 53;
};

struct JobFileNames {
  std::string job, data, terse, prolix;  // without trailing blanks; prolix may be empty
};

// Whether two names (neither empty) are one file: the same name, or the same
// device and inode.
bool same_file(const std::string& a, const std::string& b);

// Refuses, before anything is opened for writing, a report file that is the
// job or data file or the other report (same name, or same device and inode).
void check_distinct_files(const JobFileNames& names);

// Opens the files, writes a page header on both reports and lists the file
// names in the terse report. Sets units.prolix to 6 when the prolix name is blank.
void open_job_files(JobUnits& units, const JobFileNames& names);

// The card that ends a section for its reader: the data-description reader
// looks at the five characters from the first non-blank one; the analysis
// readers need the whole non-blank text to be exactly "<EOF>".
bool ends_description_section(std::string_view card);
bool ends_analysis_section(std::string_view card);

// Reads forward past the next n "<EOF>" cards of the job file, the first of
// them (from the start of the file) recognised as the data-description reader
// does, the later ones as the analysis readers do. `sections_before` is the
// number of sections already passed (0 after a rewind).
void advfil(int unit, int n, int sections_before = 0);

// Copies records of `in` to `out` until n "<EOF>" cards have been copied or
// the input ends.
void cpyfil(int n, int in, int out);

// Skips n records (list-directed reads with no items), quietly at end of file.
void advrec(int unit, int n);

}  // namespace loomkin::driver
