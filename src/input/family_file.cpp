#include "input/family_file.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/stop.h"
#include "input/family_assembly.h"
#include "io/record_io.h"
#include "loomkin/input.h"

namespace loomkin::input {
namespace {

[[noreturn]] void family_stop(const char* what, int family) {
  host::stop("GETFAM: FAMILY " + std::to_string(family) + what);
}

// Counts the likelihood can take: none negative, at most 15 values of a
// variable and 30 in all.
void check_counts(std::span<const std::int32_t> counts, int family) {
  int total = 0;
  for (std::int32_t c : counts) {
    if (c < 0) family_stop(" HAS A NEGATIVE COUNT", family);
    if (c > kMaxValuesPerVariable) family_stop(" HAS MORE THAN 15 VALUES OF A VARIABLE", family);
    total += c;
  }
  if (total > kMaxValuesPerFamily) family_stop(" HAS MORE THAN 30 VALUES", family);
}

// A family cut short by the end of the file would be lost, or read wrongly.
[[noreturn]] void cut_family_stop(int uin, const char* part, int family) {
  host::stop("GETFAM: FILE " + io::unit_file_name(uin) + " ENDS INSIDE THE " + part +
             " OF FAMILY " + std::to_string(family));
}

// Reads one family's counts; false at the end of the file before them.
// Counts left as kNotRead show a file that ends inside them.
bool read_counts(int uin, std::span<std::int32_t> counts, int family) {
  constexpr std::int32_t kNotRead = std::numeric_limits<std::int32_t>::min();
  std::fill(counts.begin(), counts.end(), kNotRead);
  if (io::read_list(uin, counts) == io::ReadOutcome::record) return true;
  if (counts.front() != kNotRead) cut_family_stop(uin, "COUNTS", family);
  return false;
}

}  // namespace

FamilyFileContents getfam(const FamilyFileTarget& target, int uin, int uout) {
  FamilyFileContents got;
  long stored = 0;
  if (io::read_list(uin, got.variables) == io::ReadOutcome::record) {
    if (got.variables > target.ldn) host::stop("GETFAM: MAX NO. GROUPS EXCEEDED");
    if (got.variables < 1) host::stop("GETFAM: NUMBER OF GROUPS LESS THAN 1");
    // One family's counts; NV <= LDN entries are all a family needs.
    std::vector<std::int32_t> family_counts(static_cast<std::size_t>(got.variables));
    while (read_counts(uin, family_counts, got.families + 1)) {
      int family = got.families + 1;
      if (family > target.max_families) host::stop("GETFAM: MAXIMUM NUMBER OF FAMILIES EXCEEDED");
      check_counts(family_counts, family);
      long total = 0;
      for (int v = 0; v < got.variables; ++v) {
        target.counts[static_cast<std::size_t>(got.families) * target.ldn + v] = family_counts[v];
        total += family_counts[v];
      }
      if (stored + total > static_cast<long>(target.values.size()))
        host::stop("GETFAM: MAXIMUM NUMBER OF OBSERVATIONS EXCEEDED");
      auto values =
          target.values.subspan(static_cast<std::size_t>(stored), static_cast<std::size_t>(total));
      // A family without values reads no record: an empty list-directed read
      // would skip the next family's counts.
      if (total > 0 && io::read_list(uin, values) != io::ReadOutcome::record)
        cut_family_stop(uin, "VALUES", family);
      stored += total;
      got.families = family;
    }
  }
  io::write(uout, "(/,' ',I4,' FAMILIES READ',I10,' OBSERVATIONS')", got.families,
            static_cast<std::int32_t>(stored));
  if (got.families == 0) host::stop("NO DATA");
  return got;
}

}  // namespace loomkin::input

extern "C" void getfam_(std::int32_t* nv,
                        std::int32_t* nfam,
                        std::int32_t* nfv,
                        float* x,
                        const std::int32_t* ldn,
                        const std::int32_t* maxfam,
                        const std::int32_t* maxobs,
                        const std::int32_t* uin,
                        const std::int32_t* uout) {
  using namespace loomkin;
  host::exported([&] {
    *nfam = 0;
    std::size_t count_room = *ldn > 0 && *maxfam > 0 ? std::size_t(*ldn) * std::size_t(*maxfam) : 0;
    input::FamilyFileTarget target{std::span<std::int32_t>(nfv, count_room), *ldn, *maxfam,
                                   std::span<float>(x, *maxobs > 0 ? std::size_t(*maxobs) : 0)};
    input::FamilyFileContents got = input::getfam(target, *uin, *uout);
    *nv = got.variables;
    *nfam = got.families;
  });
}
