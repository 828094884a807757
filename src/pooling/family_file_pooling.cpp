/*
 * Converts a family file between eight counts per family and six, with the class B counts in a
 * separate file. Both directions run the same course: compare the file names, read the families
 * into a FamilyData, check the counts, let poolfd or unplfd rearrange the arrays in place, then
 * write. The output files are opened only after the checks, so refused input leaves existing
 * outputs as they were. Both layouts keep a stride of kEightClasses in the count table, which
 * leaves rows 6 and 7 free for the class B counts.
 */
#include "pooling/family_file_pooling.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/console.h"
#include "host/stop.h"
#include "input/family_assembly.h"
#include "input/family_file.h"
#include "io/record_io.h"
#include "pooling/child_classes.h"
#include "pooling/distinct_files.h"
#include "pooling/family_file_records.h"

namespace loomkin::pooling {
namespace {

constexpr int kFamilyUnit = 35;
constexpr int kClassBUnit = 36;
constexpr int kOutUnit = 37;

// Rows of the count table (0-based) that hold phenotypes followed, one row
// further, by their indices: father, mother, children A, children B.
constexpr int kPhenotypeRows[] = {0, 2, 4, 6};

// The families of a file in the caller layout of poolfd and unplfd, with
// room for the eight counts of each family.
struct FamilyData {
  std::int32_t classes = 0;
  int families = 0;
  std::vector<std::int32_t> counts =
      std::vector<std::int32_t>(kEightClasses * input::kMaxFamilies, 0);
  std::vector<float> values = std::vector<float>(input::kMaxStoredValues);

  // The counts of one family are contiguous: with eight rows, family 2 (0-based) owns entries 16
  // to 23. The span points into counts, so writing through it changes the table.
  std::span<std::int32_t> count_column(int f) {
    return std::span(counts).subspan(static_cast<std::size_t>(f) * kEightClasses, kEightClasses);
  }
  FamilyArrays arrays() {
    std::span<std::int32_t> table(counts.data(),
                                  static_cast<std::size_t>(families) * kEightClasses);
    // The vectors are allocated for the largest file; the views are cut down to the families read
    // and the values their counts describe. They must be taken after classes, families and counts
    // are set.
    return {families, kEightClasses, table,
            std::span(values).first(described_values(classes, families, kEightClasses, table))};
  }
};

// The family number is 1-based, so callers pass f + 1.
[[noreturn]] void refuse(std::string_view routine,
                         int family,
                         const std::string& file,
                         std::string_view what) {
  host::stop(std::string(routine) + ": FAMILY " + std::to_string(family) + " OF " + file + " " +
             std::string(what));
}

// Reads and checks one family file. A six-variable file is still read with a column stride of
// kEightClasses, so that its class B counts can be added later without moving anything.
FamilyData read_families(std::string_view routine, const std::string& file, std::int32_t classes) {
  FamilyData data;
  io::open(kFamilyUnit, file, io::OpenStatus::old_file);
  input::FamilyFileContents got;
  try {
    got = input::getfam({data.counts, kEightClasses, input::kMaxFamilies, data.values},
                        kFamilyUnit, io::kStdout);
  } catch (const host::Stop&) {
    // The reader's own stop texts do not say which file they are about.
    host::report_error_line(std::string(routine) + ": ERROR IN FAMILY FILE " + file);
    // Rethrowing keeps the reader's own stop; the line above only adds the file name.
    throw;
  }
  io::close(kFamilyUnit);
  // This check opens the file again on a unit of its own, so it follows the close. It uses the
  // number of variables found in the file, not the number expected, which is compared next.
  check_family_records(routine, file, got.variables, got.families, kEightClasses, data.counts);
  if (got.variables != classes)
    host::stop(std::string(routine) + ": " + file + " HOLDS " + std::to_string(got.variables) +
               " VARIABLES PER FAMILY, NOT " + std::to_string(classes));
  data.classes = classes;
  data.families = got.families;
  return data;
}

// No class may hold more indices than phenotypes; in six classes, the class
// B counts must also fit inside the pooled children.
void check_families(std::string_view routine, FamilyData& data, const FamilyPoolingFiles& files) {
  const std::string& file = data.classes == kEightClasses ? files.eight_classes : files.six_classes;
  for (int f = 0; f < data.families; ++f) {
    std::span<std::int32_t> c = data.count_column(f);
    // With six classes the pair in row 4 is the pooled children; rows 6 and 7 hold class B counts
    // from the other file and are tested separately below.
    int last_row = data.classes == kEightClasses ? 6 : 4;
    for (int row : kPhenotypeRows) {
      if (row <= last_row && c[row + 1] > c[row])
        refuse(routine, f + 1, file, "HAS MORE INDICES THAN PHENOTYPES IN A CLASS");
    }
    if (data.classes == kSixClasses) {
      // What remains for class A must be possible too. With 5 pooled phenotypes and 3 indices,
      // class B counts of 2 and 1 leave class A 3 and 2, which fits; counts of 3 and 0 would leave
      // it 2 phenotypes and 3 indices, which is refused.
      bool fits = c[6] >= 0 && c[7] >= 0 && c[7] <= c[6] && c[6] <= c[4] && c[7] <= c[5] &&
                  c[5] - c[7] <= c[4] - c[6];
      if (!fits)
        refuse(routine, f + 1, file, "DOES NOT HOLD THE CLASS B COUNTS OF " + files.class_b);
    }
  }
}

void read_class_b_counts(FamilyData& data, const std::string& file) {
  io::open(kClassBUnit, file, io::OpenStatus::old_file);
  for (int f = 0; f < data.families; ++f) {
    std::span<std::int32_t> c = data.count_column(f);
    // Each family takes one read, straight into its rows 6 and 7, so the records must be in the
    // family order of the pooled file.
    io::ReadOutcome got = io::read_list_or_error(kClassBUnit, c[6], c[7]);
    if (got == io::ReadOutcome::end_of_file)
      refuse("UNPOOL", f + 1, file, "IS MISSING: THE FILE ENDS");
    if (got == io::ReadOutcome::error) refuse("UNPOOL", f + 1, file, "CANNOT BE READ");
  }
  // One more read must meet the end of the file. A further value, or a record that cannot be read,
  // means that the two files do not belong together.
  std::int32_t extra = 0;
  if (io::read_list_or_error(kClassBUnit, extra) != io::ReadOutcome::end_of_file)
    host::stop("UNPOOL: " + file + " HOLDS MORE RECORDS THAN " + std::to_string(data.families) +
               " FAMILIES");
  io::close(kClassBUnit);
}

// Writes the families as a family file with `variables` counts each; every
// family's values take one read, so a family without values still gets its
// (empty) record.
void write_families(FamilyData& data, int variables, const std::string& file) {
  io::open(kOutUnit, file, io::OpenStatus::unknown);
  io::write_list(kOutUnit, variables);
  // The values of all families lie packed in family order, so this offset runs on across families:
  // if the first has 7 values, the second starts at 7.
  std::size_t at = 0;
  for (int f = 0; f < data.families; ++f) {
    std::span<const std::int32_t> counts = data.count_column(f).first(variables);
    std::size_t n = 0;
    for (std::int32_t c : counts) n += static_cast<std::size_t>(c);
    io::write_list(kOutUnit, counts);
    io::write_list(kOutUnit, std::span<const float>(data.values).subspan(at, n));
    at += n;
  }
  io::close(kOutUnit);
}

void write_class_b_counts(FamilyData& data, const std::string& file) {
  io::open(kClassBUnit, file, io::OpenStatus::unknown);
  for (int f = 0; f < data.families; ++f) {
    std::span<const std::int32_t> c = data.count_column(f);
    io::write_list(kClassBUnit, c[6], c[7]);
  }
  io::close(kClassBUnit);
}

}  // namespace

// The class B counts are written from rows 6 and 7 after poolfd has run, so this relies on poolfd
// leaving those rows in place.
void pool_family_file(const FamilyPoolingFiles& files) {
  check_distinct_files(
      "POOL", {{"FAMILY FILE", files.eight_classes}},
      {{"POOLED FAMILY FILE", files.six_classes}, {"CLASS B COUNTS FILE", files.class_b}});
  FamilyData data = read_families("POOL", files.eight_classes, kEightClasses);
  check_families("POOL", data, files);
  poolfd(data.classes, data.arrays());
  write_families(data, kSixClasses, files.six_classes);
  write_class_b_counts(data, files.class_b);
}

void unpool_family_file(const FamilyPoolingFiles& files) {
  check_distinct_files(
      "UNPOOL", {{"POOLED FAMILY FILE", files.six_classes}, {"CLASS B COUNTS FILE", files.class_b}},
      {{"FAMILY FILE", files.eight_classes}});
  FamilyData data = read_families("UNPOOL", files.six_classes, kSixClasses);
  // The class B counts must be in the table before check_families, which for six classes compares
  // them with the pooled children, and before unplfd splits the children by them.
  read_class_b_counts(data, files.class_b);
  check_families("UNPOOL", data, files);
  unplfd(data.classes, data.arrays());
  write_families(data, kEightClasses, files.eight_classes);
}

}  // namespace loomkin::pooling
