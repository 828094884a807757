// Data records from a pedigree file: one line per person with its family
// (FID), its own ID (IID), its father's and mother's IIDs (PAT, MAT, 0 when
// unknown) and SEX, besides its traits. The whole file is read, its nuclear
// families derived (input/nuclear_families.h), and each person's place in
// each of its nuclear families handed on as one role-coded record: ID the
// nuclear family's number, PO 1 father, 2 mother, 3 child, the other fields
// the person's traits.
//
// Two layouts:
// - FM (PEDIGREE) ID PO PH ...: a CSV file whose header names FID, IID, PAT,
//   MAT and SEX (any case), an optional SPOUSE (the IID of a mate, which
//   makes a couple even without children) and a column for every name of the
//   card other than ID and PO (or the column the card maps it to, PH=bmi); a
//   trait is missing when empty, NA or ".". The CSV rules are those of every
//   CSV file (input/csv_records.h).
// - FM (FAM) ID PO PH: a .fam file, headerless, whitespace-separated, six
//   columns FID IID PAT MAT SEX PHENO; PHENO is PH, missing when -9, NA or ".".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/csv_data.h"
#include "input/csv_records.h"
#include "input/nuclear_families.h"

namespace loomkin::input {

enum class PedigreeLayout { header, fam };

// The layout an FM card's text between parentheses asks for, if any.
std::optional<PedigreeLayout> pedigree_layout(std::string_view format_inside);
// The blank-check and conversion format the FM card gives each layout.
std::string_view pedigree_format(PedigreeLayout layout);
// Why the FM card's names do not suit the layout (a .fam file has only PH
// beside the derived ID and PO); empty when they do.
std::string pedigree_names_problem(PedigreeLayout layout, std::span<const std::string_view> names);

struct PedigreeCounts {
  long persons = 0;
  pedigree::FamilyCounts families;
  long persons_dropped = 0;  // in a family, but none of their records taken
};

// A nuclear family as the record names it.
struct FamilyOrigin {
  std::string fid;
  std::string father;  // empty when unknown
  std::string mother;
  std::vector<std::string> children;
};

enum class PedigreeOutcome { record, end_of_file, error };

class PedigreeData {
 public:
  // `columns`: the delimiter and the header columns the FM card maps its
  // names to (as for a CSV file).
  PedigreeData(int unit, PedigreeLayout layout, const CsvLayout& columns);

  // The first call reads the file and derives the families; each call puts
  // the next role-coded record into the variable table's fields (a missing
  // trait gets its missing code and counts in `missing_fields`). On error
  // `problem` says where (line, column, family, person) and what is wrong.
  PedigreeOutcome next(int& missing_fields, std::string& problem);
  // Whether family assembly took the record last put.
  void record_taken(bool taken);
  // The record last put: "NUCLEAR FAMILY n (FID 'f', FATHER 'a', MOTHER 'b'),
  // PERSON 'c' (LINE l)".
  std::string current_record() const;
  // The ID field and the text of the record last put: the nuclear family's
  // number, told apart by its text as a CSV file's ID is, so that family 999
  // is not taken for the missing-value code. nullptr without an ID field.
  const std::string* id_text() const { return id_field_ > 0 ? &id_text_ : nullptr; }
  int id_field() const { return id_field_; }

  PedigreeCounts counts() const;
  std::vector<FamilyOrigin> origins() const;

 private:
  struct Column {
    int field = 0;       // the FM field it feeds, 0 for a pedigree column
    std::size_t at = 0;  // 0-based column
  };
  // The persons' texts are kept in chunks_, which never move, so that the
  // persons read are the derivation's input as they stand.
  bool read_file(std::string& problem);
  // The fields of the next line or record, views that hold until the next
  // call; false at the end of the file or on a fault (`failed`).
  bool read_fields(std::vector<std::string_view>& fields,
                   int& line,
                   std::string& problem,
                   bool& failed);
  bool set_columns(const std::vector<std::string_view>& header, int line, std::string& problem);
  bool take_person(const std::vector<std::string_view>& fields, int line, std::string& problem);
  bool is_missing_trait(std::string_view text) const;
  static bool convert_number(std::string_view text, double& value);
  // Appends the person's traits to values_ and missing_; false (nothing
  // appended) when one is not a number.
  bool convert_traits(const std::vector<std::string_view>& fields);
  // The traits' numbers by the record layer's own F editing, as the CSV
  // reader takes them; false when one is left to libf2c.
  bool edited_numbers(const std::vector<std::string_view>& fields);
  // Puts numbers_ into the person's non-missing values from `first` on.
  void store_numbers(std::size_t first);
  std::string_view keep(std::string_view text);
  bool derive(std::string& problem);
  void put_record(std::size_t person, int role, int& missing_fields);

  int unit_;
  PedigreeLayout layout_;
  const CsvLayout& columns_;
  csv::RecordSplitter splitter_;
  csv::Record record_;
  std::string line_text_;
  int lines_read_ = 0;
  bool read_ = false;

  // Columns of the file.
  std::size_t column_count_ = 0;
  std::size_t fid_ = 0, iid_ = 1, pat_ = 2, mat_ = 3, sex_ = 4;
  std::optional<std::size_t> spouse_;
  std::vector<Column> traits_;
  int id_field_ = 0;
  std::string id_text_;
  int po_field_ = 0;

  // The persons read.
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* chunk_next_ = nullptr;  // the first free byte of the last chunk
  std::size_t chunk_room_ = 0;  // bytes left there
  std::vector<pedigree::Person> persons_;
  std::vector<int> line_of_;  // per person, the file's line
  std::vector<double> values_;         // traits_.size() per person
  std::vector<unsigned char> missing_;  // the same, 1 for a missing trait
  // One person's numbers, laid into fields of one width for one read.
  std::string number_text_;
  std::string number_format_;
  std::vector<double> numbers_;
  std::size_t format_count_ = 0;
  std::size_t format_width_ = 0;

  // The families and where next() stands in them.
  pedigree::Derivation derivation_;
  std::size_t family_ = 0;
  std::size_t member_ = 0;  // 0 father, 1 mother, 2.. children
  std::size_t person_ = pedigree::kNoPerson;  // of the record last put
  std::size_t record_family_ = 0;
  std::vector<unsigned char> person_taken_;
  std::vector<unsigned char> person_placed_;
};

}  // namespace loomkin::input
