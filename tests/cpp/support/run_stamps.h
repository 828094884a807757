// What differs from one run of a report to the next: the page headers' date
// stamps and the CPU minutes of each fit. One mask for every test that
// compares reports or console text, the same as the R tests' masked_report().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loomkin::test {

inline constexpr std::string_view kMaskedDate = "DD-MON-YY HH:MM:SS";
inline constexpr std::string_view kMaskedCpu = "OPTIMIZATION TOOK: CPU";

// A line with a page header's stamp "DD-MON-YY HH:MM:SS" at its start (after
// the form feed of a later page; any month; the hour blank-padded before ten)
// replaced by kMaskedDate, and the minutes after "OPTIMIZATION TOOK:" by
// kMaskedCpu.
std::string mask_run_stamps_in_line(std::string line);

// Every line of `text` (or `lines`) masked so. The page header's first-page
// flag lives as long as the process, so only a process's first report starts
// without a form feed: a form feed that starts the text is dropped.
std::string mask_run_stamps(std::string_view text);
std::vector<std::string> mask_run_stamps(std::vector<std::string> lines);

}  // namespace loomkin::test
