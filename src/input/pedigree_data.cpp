/*
 * Turns a pedigree file into role-coded records, one for each place a person has in a nuclear
 * family. The first next() runs read_file, which sorts the card's fields into ID, PO and traits,
 * passes each line through read_fields and take_person, and derives the families from the persons
 * collected. Persons, line numbers, trait values and missing flags lie in parallel arrays in file
 * order; next() walks the families over them and put_record fills the shared variable table.
 * record_taken() speaks of the record last put, so it belongs between two calls of next(), and
 * counts() rests on its marks.
 */
#include "input/pedigree_data.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "input/csv_fields.h"
#include "input/family_assembly.h"
#include "input/variable_table.h"
#include "io/input_editing.h"
#include "io/record_io.h"

namespace loomkin::input {
namespace {

constexpr std::size_t kLineWidth = 4096;
// Three bytes long, which the remove_prefix(3) in read_fields relies on.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kFamColumns = 6;  // FID IID PAT MAT SEX PHENO
constexpr std::size_t kFamPhenotype = 5;

constexpr int kFatherRole = 1;
constexpr int kMotherRole = 2;
constexpr int kChildRole = 3;

// The sizes are compared first, so std::equal cannot run past the end of b. The casts to unsigned
// char are needed because toupper is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

bool derived_name(std::string_view name) { return name == "ID" || name == "PO"; }

// A missing parent, mate or IID: 0 or a missing field.
bool names_nobody(std::string_view text) { return text == "0" || csv::is_missing(text); }

// Runs of blanks and tabs count as one separator, so this never yields an empty field. The last
// field has no separator after it: find_first_of then gives npos, which min turns into the line's
// length.
void split_whitespace(std::string_view line, std::vector<std::string_view>& fields) {
  std::size_t k = 0;
  for (;;) {
    k = line.find_first_not_of(" \t", k);
    if (k == std::string_view::npos) return;
    const std::size_t end = std::min(line.find_first_of(" \t", k), line.size());
    fields.emplace_back(line.substr(k, end - k));
    k = end;
  }
}

}  // namespace

// Case and surrounding blanks do not matter, so " fam " selects the .fam layout; nullopt means the
// text names neither layout.
std::optional<PedigreeLayout> pedigree_layout(std::string_view format_inside) {
  const std::string_view name = csv::trimmed(format_inside);
  if (same_name(name, "PEDIGREE")) return PedigreeLayout::header;
  if (same_name(name, "FAM")) return PedigreeLayout::fam;
  return std::nullopt;
}

std::string_view pedigree_format(PedigreeLayout layout) {
  return layout == PedigreeLayout::header ? "(PEDIGREE)" : "(FAM)";
}

std::string pedigree_names_problem(PedigreeLayout layout, std::span<const std::string_view> names) {
  if (layout != PedigreeLayout::fam) return {};
  for (std::string_view name : names)
    if (!derived_name(name) && name != "PH")
      return "** A .FAM FILE HOLDS NO VARIABLE " + std::string(name) +
             ": ITS FM CARD NAMES ID, PO AND PH **";
  return {};
}

// Copies text into the last chunk and returns a view of the copy. When it does not fit, a new
// chunk is started and the rest of the old one stays unused; a text longer than kChunkBytes gets a
// chunk of its own size. Existing chunks are not reallocated, so views handed out earlier stay
// valid while this object lives.
std::string_view PedigreeData::keep(std::string_view text) {
  if (text.size() > chunk_room_) {
    const std::size_t bytes = std::max(kChunkBytes, text.size());
    chunks_.push_back(std::make_unique<char[]>(bytes));
    chunk_next_ = chunks_.back().get();
    chunk_room_ = bytes;
  }
  char* at = chunk_next_;
  std::copy(text.begin(), text.end(), at);
  chunk_next_ += text.size();
  chunk_room_ -= text.size();
  return std::string_view(at, text.size());
}

// columns_ is a reference and set_columns reads it only during the first next(), so the caller's
// CsvLayout must live at least that long.
PedigreeData::PedigreeData(int unit, PedigreeLayout layout, const CsvLayout& columns)
    : unit_(unit),
      layout_(layout),
      columns_(columns),
      splitter_([unit](std::span<char> buffer) { return io::read_bytes(unit, buffer); },
                columns.delimiter) {}

bool PedigreeData::read_fields(std::vector<std::string_view>& fields,
                               int& line,
                               std::string& problem,
                               bool& failed) {
  fields.clear();
  if (layout_ == PedigreeLayout::header) {
    const csv::Outcome read = splitter_.next(record_, problem);
    // Both an error and the end of the file return false; `failed` is what tells the caller which
    // it was.
    failed = read == csv::Outcome::error;
    if (read != csv::Outcome::record) return false;
    line = record_.line;
    for (const csv::Field& field : record_.fields) fields.push_back(field.text);
    return true;
  }
  for (;;) {
    bool cut = false;
    const io::ReadOutcome read = io::read_line_or_error(unit_, line_text_, kLineWidth, cut);
    if (read == io::ReadOutcome::end_of_file) return false;
    // Counted before blank lines are skipped, so the numbers in messages are those of the file's
    // physical lines.
    ++lines_read_;
    if (read == io::ReadOutcome::error || cut) {
      problem = "LINE " + std::to_string(lines_read_) +
                (cut ? " IS LONGER THAN " + std::to_string(kLineWidth) + " CHARACTERS"
                     : " CANNOT BE READ");
      failed = true;
      return false;
    }
    std::string_view text(line_text_);
    // Must come before the split, or the first person's FID would begin with the mark's bytes.
    if (lines_read_ == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(3);
    // A carriage return is not a separator for split_whitespace; left in place it would become
    // part of the phenotype, and "-9" would no longer match as missing.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (csv::trimmed(text).empty()) continue;
    line = lines_read_;
    split_whitespace(text, fields);
    return true;
  }
}

bool PedigreeData::set_columns(const std::vector<std::string_view>& header,
                               int line,
                               std::string& problem) {
  const VariableSlots slots = table_slots();
  const std::string where = "LINE " + std::to_string(line) + " (THE HEADER): ";
  // Yields nullopt for a duplicate as well as for an absent name. Only `problem` tells the two
  // apart when the column is optional, and so it must be empty on entry.
  auto column_named = [&](std::string_view name, bool required) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (!same_name(csv::trimmed(header[c]), name)) continue;
      if (found) {
        problem = where + "MORE THAN ONE COLUMN IS NAMED " + std::string(name);
        return std::nullopt;
      }
      found = c;
    }
    if (!found && required) {
      std::string columns;
      for (std::string_view h : header)
        columns += (columns.empty() ? "" : ", ") +
                   (h.empty() ? std::string("(EMPTY)") : std::string(h));
      problem = where + "NO COLUMN IS NAMED " + std::string(name) + "; THE COLUMNS ARE: " + columns;
    }
    return found;
  };
  // Every person's line is later held to this count, unnamed or unused columns included.
  column_count_ = header.size();
  // A delimiter ending the line leaves an empty last name.
  if (column_count_ > 1 && csv::trimmed(header.back()).empty()) --column_count_;
  for (auto [name, at] : {std::pair{"FID", &fid_}, {"IID", &iid_}, {"PAT", &pat_},
                          {"MAT", &mat_}, {"SEX", &sex_}}) {
    std::optional<std::size_t> c = column_named(name, true);
    if (!c) return false;
    *at = *c;
  }
  spouse_ = column_named("SPOUSE", false);
  // An absent SPOUSE column is fine and leaves `problem` empty; two of them set it, and this is
  // where that stops the read.
  if (!problem.empty()) return false;
  for (Column& trait : traits_) {
    const std::string& mapped = columns_.columns[trait.field - 1];
    // A column mapped on the card replaces the field's own name: with PH=bmi the header is
    // searched for bmi, and a column called PH is not looked at.
    std::optional<std::size_t> c =
        column_named(mapped.empty() ? slots.name(trait.field) : std::string_view(mapped), true);
    if (!c) return false;
    trait.at = *c;
  }
  return true;
}

bool PedigreeData::take_person(const std::vector<std::string_view>& fields,
                               int line,
                               std::string& problem) {
  // The extra empty field is dropped only when the line is exactly one too long. With 8 columns, 9
  // fields ending in an empty one count as 8, while 8 fields ending in an empty one stay 8, the
  // last being an empty value.
  std::size_t count = fields.size();
  // A trailing delimiter gives an empty last field.
  if (layout_ == PedigreeLayout::header && count == column_count_ + 1 &&
      csv::trimmed(fields.back()).empty())
    --count;
  // Built only for a message: no allocation for a person read right.
  const auto at_line = [line] { return "LINE " + std::to_string(line); };
  // Must precede any use of field(), which indexes without a check; the column positions are all
  // below column_count_.
  if (count != column_count_) {
    problem = at_line() + " HAS " + std::to_string(count) + " FIELDS WHERE " +
              (layout_ == PedigreeLayout::fam ? std::string("A .FAM LINE HAS 6 (FID IID PAT MAT SEX PHENO)")
                                              : "THE HEADER HAS " + std::to_string(column_count_));
    return false;
  }
  auto field = [&](std::size_t c) { return csv::trimmed(fields[c]); };
  auto column = [&](std::size_t c, std::string_view name) {
    return at_line() + ", COLUMN " + std::to_string(c + 1) + " (" + std::string(name) + "): ";
  };
  pedigree::Person person;
  for (auto [c, name] : {std::pair{fid_, "FID"}, {iid_, "IID"}}) {
    if (!names_nobody(field(c))) continue;
    problem = column(c, name) + "A PERSON WITHOUT " + name + " ('" + std::string(field(c)) + "')";
    return false;
  }
  // The fields are views that the next read invalidates, so whatever the person holds on to goes
  // through keep().
  person.fid = keep(field(fid_));
  person.iid = keep(field(iid_));
  if (!names_nobody(field(pat_))) person.father = keep(field(pat_));
  if (!names_nobody(field(mat_))) person.mother = keep(field(mat_));
  if (spouse_ && !names_nobody(field(*spouse_))) person.spouse = keep(field(*spouse_));
  std::optional<pedigree::Sex> sex = pedigree::sex_from_text(field(sex_));
  if (!sex) {
    problem = column(sex_, "SEX") + quoted(field(sex_)) +
              " IS NOT A SEX CODE (1 OR M MALE, 2 OR F FEMALE, 0 UNKNOWN)";
    return false;
  }
  person.sex = *sex;
  // The last step that can refuse the person, as it appends to values_ and missing_; the person
  // and its line follow at once, which keeps the four arrays in step.
  if (!convert_traits(fields)) {
    // Field by field, to name the one that is not a number.
    const VariableSlots slots = table_slots();
    for (const Column& trait : traits_) {
      const std::string_view t = field(trait.at);
      double value = 0;
      if (!is_missing_trait(t) && !convert_number(t, value)) {
        problem = column(trait.at, slots.name(trait.field)) + quoted(t) + " IS NOT A NUMBER";
        return false;
      }
    }
    // Reached when each trait converts alone but the joint read failed, so no single column can be
    // named.
    problem = at_line() + ": ITS TRAITS CANNOT BE CONVERTED TO NUMBERS";
    return false;
  }
  persons_.push_back(person);
  line_of_.push_back(line);
  return true;
}

// The -9 code is compared as text and only for .fam files: "-9.0" there is a number, as is "-9" in
// a file with a header.
bool PedigreeData::is_missing_trait(std::string_view text) const {
  return csv::is_missing(text) || (layout_ == PedigreeLayout::fam && text == "-9");
}

bool PedigreeData::convert_number(std::string_view text, double& value) {
  const std::string format = "(F" + std::to_string(text.size()) + ".0)";
  return csv::is_number(text) && io::read_internal(text, format, value) == io::ReadOutcome::record;
}

// Works in two passes: the first checks and measures the numbers before anything is appended, the
// second appends one slot per trait, missing or not, so that a person's traits start at person *
// traits_.size().
bool PedigreeData::convert_traits(const std::vector<std::string_view>& fields) {
  // The numbers laid into fields of one width and converted in one internal
  // read, as the fixed form's F fields are (blanks after a number read as
  // nothing).
  std::size_t width = 1;
  std::size_t count = 0;
  const std::size_t first = values_.size();
  for (const Column& trait : traits_) {
    const std::string_view t = csv::trimmed(fields[trait.at]);
    if (is_missing_trait(t)) continue;
    if (!csv::is_number(t)) return false;
    ++count;
    width = std::max(width, t.size());
  }
  for (const Column& trait : traits_) {
    values_.push_back(0);
    missing_.push_back(is_missing_trait(csv::trimmed(fields[trait.at])) ? 1 : 0);
  }
  if (count == 0) return true;
  numbers_.resize(count);
  if (edited_numbers(fields)) {
    store_numbers(first);
    return true;
  }
  // For 12.5 and 3 the width is 4, the text "12.53   " and the format (2F4.0). A decimal point in
  // the text overrides the .0, which gives numbers without one no implied decimals.
  number_text_.assign(count * width, ' ');
  std::size_t k = 0;
  for (const Column& trait : traits_) {
    const std::string_view t = csv::trimmed(fields[trait.at]);
    if (is_missing_trait(t)) continue;
    std::copy(t.begin(), t.end(), number_text_.begin() + static_cast<std::ptrdiff_t>(k++ * width));
  }
  // The format text is kept from person to person and rebuilt only when the count or the width
  // changes.
  if (count != format_count_ || width != format_width_) {
    number_format_ = "(" + std::to_string(count) + "F" + std::to_string(width) + ".0)";
    format_count_ = count;
    format_width_ = width;
  }
  if (io::read_internal(number_text_, number_format_, std::span<double>(numbers_)) !=
      io::ReadOutcome::record) {
    // Takes back this person's slots, so that a failure leaves both arrays as they were.
    values_.resize(first);
    missing_.resize(first);
    return false;
  }
  store_numbers(first);
  return true;
}

// May stop with numbers_ partly filled; that does no harm, since convert_traits then reads all of
// its elements again.
bool PedigreeData::edited_numbers(const std::vector<std::string_view>& fields) {
  std::size_t k = 0;
  for (const Column& trait : traits_) {
    const std::string_view t = csv::trimmed(fields[trait.at]);
    if (is_missing_trait(t)) continue;
    const std::optional<double> value = io::edit_f_input(t, 0);
    if (!value) return false;
    numbers_[k++] = *value;
  }
  return true;
}

// numbers_ is packed without the missing traits. With flags 0, 1, 0 and numbers 70 and 1.5, the
// person's values become 70, 0 and 1.5.
void PedigreeData::store_numbers(std::size_t first) {
  std::size_t k = 0;
  for (std::size_t t = 0; t < traits_.size(); ++t)
    if (!missing_[first + t]) values_[first + t] = numbers_[k++];
}

bool PedigreeData::read_file(std::string& problem) {
  const VariableSlots slots = table_slots();
  for (int j = 1; j <= field_count(); ++j) {
    const std::string_view name = slots.name(j);
    if (name == "ID") id_field_ = j;
    else if (name == "PO") po_field_ = j;
    else traits_.push_back(Column{j, kFamPhenotype});
  }
  column_count_ = kFamColumns;
  std::vector<std::string_view> fields;  // views of the record just read
  int line = 0;
  bool failed = false;
  if (layout_ == PedigreeLayout::header) {
    if (!read_fields(fields, line, problem, failed)) {
      if (!failed) problem = "THE FILE HAS NO HEADER LINE (FID, IID, PAT, MAT, SEX AND THE TRAITS)";
      return false;
    }
    if (!set_columns(fields, line, problem)) return false;
  }
  while (read_fields(fields, line, problem, failed))
    if (!take_person(fields, line, problem)) return false;
  // The loop ends at a fault as well as at the end of the file, and families are derived only from
  // a file read whole.
  return !failed && derive(problem);
}

bool PedigreeData::derive(std::string& problem) {
  derivation_ = pedigree::derive_nuclear_families(persons_, kMaxValuesPerVariable);
  if (derivation_.refusal) {
    // The refusal gives its person as an index into persons_, which line_of_ turns into the line
    // to report.
    problem = "LINE " + std::to_string(line_of_[derivation_.refusal->person]) + ": " +
              derivation_.refusal->message;
    return false;
  }
  person_taken_.assign(persons_.size(), 0);
  person_placed_.assign(persons_.size(), 0);
  return true;
}

void PedigreeData::put_record(std::size_t person, int role, int& missing_fields) {
  // next() moves family_ on when it looks for another record, so the family of this one is
  // remembered separately for current_record().
  person_ = person;
  record_family_ = family_;
  // Marks that the person was offered in some family, whether or not the record is then taken.
  person_placed_[person] = 1;
  for (int j = 1; j <= field_count(); ++j) {
    std::span<char, kFieldTextWidth> ftext = field_text(j);
    std::fill(ftext.begin(), ftext.end(), ' ');
  }
  if (id_field_ > 0) {
    // Families are numbered from 1 in the order derived; the text beside the value lets family 999
    // be told from a missing code of 999.
    field_.value[id_field_ - 1] = static_cast<double>(family_ + 1);
    id_text_ = std::to_string(family_ + 1);
  }
  if (po_field_ > 0) field_.value[po_field_ - 1] = role;
  const std::size_t first = person * traits_.size();
  for (std::size_t t = 0; t < traits_.size(); ++t) {
    const int j = traits_[t].field;
    if (missing_[first + t]) {
      field_.value[j - 1] = field_.missv[j - 1];
      ++missing_fields;
    } else {
      field_.value[j - 1] = values_[first + t];
    }
  }
}

PedigreeOutcome PedigreeData::next(int& missing_fields, std::string& problem) {
  if (!read_) {
    // Set before reading, so that a failed read is not tried again by a later call.
    read_ = true;
    if (!read_file(problem)) return PedigreeOutcome::error;
  }
  const std::vector<pedigree::NuclearFamily>& families = derivation_.families;
  for (; family_ < families.size(); ++family_, member_ = 0) {
    const pedigree::NuclearFamily& f = families[family_];
    // member_ is advanced before the record is returned, so the next call resumes at the following
    // member. With the father unknown, member 0 is skipped and the mother is the first record;
    // when the family is done, the outer loop resets member_ to 0.
    while (member_ < 2 + f.children.size()) {
      const std::size_t m = member_++;
      const std::size_t person = m == 0 ? f.father : m == 1 ? f.mother : f.children[m - 2];
      if (person == pedigree::kNoPerson) continue;
      put_record(person, m == 0 ? kFatherRole : m == 1 ? kMotherRole : kChildRole, missing_fields);
      return PedigreeOutcome::record;
    }
  }
  return PedigreeOutcome::end_of_file;
}

// The mark is set and never cleared: a person in two families whose record is taken in just one of
// them does not count as dropped.
void PedigreeData::record_taken(bool taken) {
  if (taken && person_ != pedigree::kNoPerson) person_taken_[person_] = 1;
}

std::string PedigreeData::current_record() const {
  if (person_ == pedigree::kNoPerson) return {};
  const pedigree::NuclearFamily& f = derivation_.families[record_family_];
  auto parent = [&](std::size_t p) {
    return p == pedigree::kNoPerson ? std::string("UNKNOWN") : quoted(persons_[p].iid);
  };
  return "NUCLEAR FAMILY " + std::to_string(record_family_ + 1) + " (FID " +
         quoted(persons_[person_].fid) + ", FATHER " + parent(f.father) + ", MOTHER " +
         parent(f.mother) + "), PERSON " + quoted(persons_[person_].iid) + " (LINE " +
         std::to_string(line_of_[person_]) + ")";
}

PedigreeCounts PedigreeData::counts() const {
  PedigreeCounts c;
  c.persons = static_cast<long>(persons_.size());
  c.families = derivation_.counts;
  // A person placed in no family had no record to lose, and is left out of persons_dropped.
  for (std::size_t p = 0; p < person_placed_.size(); ++p)
    if (person_placed_[p] && !person_taken_[p]) ++c.persons_dropped;
  return c;
}

std::vector<FamilyOrigin> PedigreeData::origins() const {
  std::vector<FamilyOrigin> out;
  out.reserve(derivation_.families.size());
  for (const pedigree::NuclearFamily& f : derivation_.families) {
    auto iid = [&](std::size_t p) {
      return p == pedigree::kNoPerson ? std::string() : std::string(persons_[p].iid);
    };
    // The FID comes from the father, or from the mother when he is unknown, so each family must
    // have at least one known parent.
    const std::size_t any = f.father != pedigree::kNoPerson ? f.father : f.mother;
    FamilyOrigin origin{std::string(persons_[any].fid), iid(f.father), iid(f.mother), {}};
    for (std::size_t child : f.children) origin.children.push_back(iid(child));
    out.push_back(std::move(origin));
  }
  return out;
}

}  // namespace loomkin::input
