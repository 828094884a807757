#include "input/fm_card.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "input/csv_data.h"
#include "input/pedigree_data.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "loomkin/input.h"

namespace loomkin::input {
namespace {

constexpr std::string_view kErrorInCard = "** ERROR IN \"FM\" CARD **";
constexpr std::string_view kIllegalName = "** ILLEGAL VARIABLE NAME **";
constexpr std::string_view kIllegalDelimiter = "** ILLEGAL DELIMITER BETWEEN VARIABLE NAMES **";
constexpr std::string_view kIllegalFormat = "** ILLEGAL FORMAT SPECIFICATION **";
constexpr std::string_view kListDisagrees = "** VARIABLE LIST DOES NOT AGREE WITH FORMAT **";

constexpr int kMaxWidth = 20;          // F and I fields
constexpr int kMaxCharacterWidth = 6;  // A fields: the characters a value holds
// The record layer takes numbers of up to five digits in a FORMAT: larger
// skips and tab positions are refused here, on the card, not on the data.
constexpr int kMaxPosition = 99999;

// Why a card was rejected and where: a position of the card text.
struct Rejection {
  // Counted from 1. Inside FormatWalk it is relative to the "(" of the FORMAT, and parse shifts it
  // to the card before it is reported.
  int position;
  std::string message;
};
using Step = std::optional<Rejection>;

void report(int terse, std::string_view text, const Rejection& rejection) {
  io::write_list(terse, rejection.message);
  errloc(terse, text, rejection.position);
  io::write_list(terse, "FORMAT IS:");
  io::write_list(terse, "  FM (FORTRAN FORMAT) LIST OF VARIABLE NAMES");
}

// The cast keeps bytes above 127 from comparing as negative where char is signed. In ASCII,
// digits, commas and parentheses sort before 'A'.
bool sorts_before_a(char c) { return static_cast<unsigned char>(c) < 'A'; }

// A name that the lookup took for the earlier name in `slot`.
Rejection clash(std::string_view text, int k, int slot, const VariableSlots& slots) {
  const std::string_view earlier = slots.name(slot);
  // Taking the longer of the two lengths separates a repeat from a mere common beginning: with AGE
  // entered earlier, a second AGE compares equal, while AGE2 is cut at four characters, differs,
  // and gets the other message.
  const int length = std::max<int>(name_length_at(text, k), static_cast<int>(earlier.size()));
  const std::string_view name = text.substr(k - 1, length);
  if (name == earlier) return {k, "** VARIABLE NAME " + std::string(name) + " REPEATED **"};
  return {k, begins_with_message(name, "EARLIER NAME", earlier)};
}

// The header column a CSV card maps the name before k to: NAME=column, the
// column a word up to the next blank or a quoted text ("" for a quote).
Step mapped_column(std::string_view text, int& k, std::string& column) {
  column.clear();
  if (k > static_cast<int>(text.size()) || text[k - 1] != '=') return std::nullopt;
  const int start = ++k;
  if (k <= static_cast<int>(text.size()) && text[k - 1] == '"') {
    for (++k; k <= static_cast<int>(text.size()); ++k) {
      if (text[k - 1] != '"') {
        column += text[k - 1];
      } else if (k < static_cast<int>(text.size()) && text[k] == '"') {
        column += '"';
        ++k;
      } else {
        ++k;
        return column.empty() ? Step(Rejection{start, "** EMPTY COLUMN NAME AFTER = **"})
                              : std::nullopt;
      }
    }
    return Rejection{start, "** COLUMN NAME WITHOUT ITS CLOSING QUOTE **"};
  }
  while (k <= static_cast<int>(text.size()) && text[k - 1] != ' ') column += text[k++ - 1];
  if (column.empty()) return Rejection{start, "** A COLUMN NAME MUST FOLLOW = (NAME=column) **"};
  return std::nullopt;
}

// The names after the FORMAT, entered in slots 1, 2, ... in card order; for
// a CSV card (`columns` given) each with the header column it is read from.
Step enter_names(std::string_view text, int k, int terse, int& count, CsvLayout* layout) {
  const VariableSlots slots = table_slots();
  const bool table_was_empty = !any_slot_used();
  count = 0;
  for (std::optional<int> at = nspace(text, k); at; at = nspace(text, k)) {
    k = *at;
    if (count > 0 && sorts_before_a(text[k - 1]))
      return Rejection{k, std::string(kIllegalDelimiter)};
    if (count == kSlots) {
      return Rejection{k, "** MORE THAN " + std::to_string(kSlots) + " VARIABLE NAMES **"};
    }
    const int name_start = k;
    std::optional<int> slot = makvar(text, k, Lookup::find_or_create, slots);
    if (!slot) {
      if (name_length_at(text, k) > kNameWidth) {
        return Rejection{
            k, "** VARIABLE NAME LONGER THAN " + std::to_string(kNameWidth) + " CHARACTERS **"};
      }
      return Rejection{k, std::string(kIllegalName)};
    }
    ++count;
    if (layout)
      if (Step rejected = mapped_column(text, k, layout->columns[count - 1])) return rejected;
    if (*slot == count) continue;
    if (table_was_empty) return clash(text, name_start, *slot, slots);
    io::write_list(terse, "ERROR : VAR", count, " .NE. TABLE ENTRY", *slot);
    host::message("INTERNAL ERROR IN FMCARD: VAR. TABLE NOT INITIALIZED");
    host::stop();
  }
  return std::nullopt;
}

// The walk over the FORMAT, item by item. `format` is the card's
// FORMAT from its "(" to its ")"; the blank-check format is built in
// `blank_check`, the conversion format and type of every field in the table.
class FormatWalk {
 public:
  FormatWalk(std::string_view format, std::span<char> blank_check)
      : format_(format), blank_check_(blank_check) {}

  // The number of data fields, or the rejection (a position of the FORMAT).
  Step run(int& fields);

 private:
  Step item(int& k);
  Step data_fields(int& k, int item_start, char letter, int repeat);
  Rejection illegal(int k) const { return {k, std::string(kIllegalFormat)}; }

  std::string_view format_;
  std::span<char> blank_check_;
  int fields_ = 0;
};

// Expects items separated by commas up to the final ")". In "(F5.2,2X,I3)" the items start at 2, 7
// and 10, the walk ends at 12, and fields becomes 2. An empty FORMAT or a nested group is refused,
// because item has no case for a parenthesis.
Step FormatWalk::run(int& fields) {
  int k = 1;  // on the "("
  while (true) {
    std::optional<int> start = nspace(format_, k + 1);
    if (!start) return illegal(k);
    k = *start;
    if (Step rejected = item(k)) return rejected;
    std::optional<int> next = nspace(format_, k);
    if (!next) return illegal(k);
    k = *next;
    const char separator = format_[k - 1];
    // The position test accepts only the ")" that closes the whole FORMAT.
    if (separator == ')' && k == static_cast<int>(format_.size())) break;
    if (separator != ',') return illegal(k);
  }
  fields = fields_;
  return std::nullopt;
}

// Handles one item and, when it is accepted, leaves k just past it, where run looks for the
// separator.
Step FormatWalk::item(int& k) {
  const int item_start = k;
  Scanned<std::int32_t> count = ixno(format_, k);
  if (count.ok() && count.value == 0) return illegal(item_start);
  // An item without a leading number counts once, so a bare X is taken as 1X.
  const int repeat = count.ok() ? count.value : 1;
  std::optional<int> at = nspace(format_, k);
  if (!at) return illegal(k);
  k = *at;
  const char letter = format_[k - 1];
  switch (letter) {
    case 'F':
    case 'I':
    case 'A':
      // A negative number of fields has no meaning.
      if (repeat < 0) return illegal(item_start);
      return data_fields(k, item_start, letter, repeat);
    case 'X':
      if (repeat < 1 || repeat > kMaxPosition)
        return Rejection{item_start, "** A SKIP nX NEEDS n FROM 1 TO 99999 **"};
      ++k;
      return std::nullopt;
    case '/':
      if (count.ok()) return Rejection{item_start, "** \"/\" TAKES NO REPEAT COUNT **"};
      ++k;
      return std::nullopt;
    case 'T': {
      if (count.ok()) return illegal(item_start);
      ++k;
      const int column_start = k;
      Scanned<std::int32_t> column = ixno(format_, k);
      if (!column.ok() || column.value == 0) return illegal(column_start);
      if (column.value < 0 || column.value > kMaxPosition)
        return Rejection{column_start, "** A TAB Tn NEEDS n FROM 1 TO 99999 **"};
      return std::nullopt;
    }
    default:
      return illegal(k);
  }
}

// Takes the field width after the letter, derives the conversion format, and enters it once per
// repeat. k stays on the letter until the end because the blank-check edit and a rejection need
// that position.
Step FormatWalk::data_fields(int& k, int item_start, char letter, int repeat) {
  const int after_letter = k + 1;
  std::optional<int> number_start = nspace(format_, after_letter);
  if (!number_start) return illegal(after_letter);
  int end = *number_start;
  std::string conversion;
  FieldType type = FieldType::character;
  if (letter == 'F') {
    Scanned<double> width = xno(format_, end);
    const std::string_view number = format_.substr(*number_start - 1, end - *number_start);
    const std::size_t point = number.find('.');
    const bool has_decimals = point != std::string_view::npos && point + 1 < number.size();
    // The width must be below 21 rather than at most 20 because the scanned number includes the
    // decimals: F20.5 scans as 20.5 and is allowed. "F5" and "F5." are refused for having no
    // decimals.
    if (!width.ok() || !has_decimals || number[0] == '-' || width.value < 1.0 ||
        width.value >= kMaxWidth + 1.0) {
      return illegal(*number_start);
    }
    conversion = "(F" + std::string(format_.substr(after_letter - 1, end - after_letter)) + ")";
    type = FieldType::real;
    blank_check_[k - 1] = 'A';
    // Position of the decimal point. From there to the end of the number is blanked, so "F5.2"
    // becomes "A5" and two blanks: the same columns read as text, with later positions unmoved.
    const int first_blanked = *number_start + static_cast<int>(point);
    std::fill(blank_check_.begin() + (first_blanked - 1), blank_check_.begin() + (end - 1), ' ');
  } else {
    Scanned<std::int32_t> width = ixno(format_, end);
    const int max_width = letter == 'A' ? kMaxCharacterWidth : kMaxWidth;
    if (!width.ok() || width.value < 1 || width.value > max_width) return illegal(*number_start);
    const std::string written(format_.substr(after_letter - 1, end - after_letter));
    if (letter == 'I') {
      // Integer fields are read through a real conversion without decimals, I3 as (F3.0); the type
      // entry is what marks them as integers.
      conversion = "(F" + written + ".0)";
      type = FieldType::integer;
      blank_check_[k - 1] = 'A';
    } else {
      conversion = "(A" + written + ")";
    }
  }
  // Blanks between the letter and its number are copied into the conversion, so even a short width
  // can exceed the table entry.
  if (conversion.size() > static_cast<std::size_t>(kFieldFormatWidth)) {
    return Rejection{k, "** FIELD FORMAT " + conversion + " LONGER THAN " +
                            std::to_string(kFieldFormatWidth) + " CHARACTERS **"};
  }
  // Written as a subtraction because fields_ + repeat could overflow with a huge repeat count.
  if (repeat > kSlots - fields_) {
    return Rejection{item_start,
                     "** MORE THAN " + std::to_string(kSlots) + " DATA FIELDS IN FORMAT **"};
  }
  // With two fields already entered, 3F5.2 fills entries 3, 4 and 5 alike.
  for (int j = fields_ + 1; j <= fields_ + repeat; ++j) {
    std::span<char, kFieldFormatWidth> ffmt = field_format(j);
    std::fill(ffmt.begin(), ffmt.end(), ' ');
    std::copy(conversion.begin(), conversion.end(), ffmt.begin());
    field_.ftype[j - 1] = static_cast<std::int32_t>(type);
  }
  fields_ += repeat;
  k = end;
  return std::nullopt;
}

// A CSV or pedigree file: every field numeric (an ID may turn out to be text
// when a CSV file is read), the blank-check and conversion formats the
// layout's name, "(CSV)" or "(PEDIGREE)".
void describe_named_fields(std::span<char, kInputFormatWidth> blank_check,
                           std::string_view layout,
                           int fields) {
  std::copy(layout.begin(), layout.end(), blank_check.begin());
  for (int j = 1; j <= fields; ++j) {
    std::span<char, kFieldFormatWidth> ffmt = field_format(j);
    std::fill(ffmt.begin(), ffmt.end(), ' ');
    std::copy(layout.begin(), layout.end(), ffmt.begin());
    field_.ftype[j - 1] = static_cast<std::int32_t>(FieldType::real);
  }
}

// What the field table adds for a field of a CSV file: the ID is compared as
// text (its number, where it is one, is its value for TX cards), and the
// column a name is mapped to.
std::string csv_field_note(int j, const std::string& column) {
  std::string note;
  if (table_slots().name(j) == "ID") note += "   ID: TEXT, COMPARED AS TEXT (A NUMBER FOR TX CARDS)";
  if (!column.empty()) note += "   FROM COLUMN " + column;
  return note;
}

void write_field_table(int prolix, std::string_view format, int fields,
                       const CsvLayout* csv = nullptr) {
  const std::span<const char> blank_check = input_format();
  io::write(prolix,
            "(' ',20X,'INPUT FORMAT:       ',A,/,' ',20X,'BLANK-CHECK FORMAT: ',A,/,/,' ',20X,"
            "'FIELD FORMATS AND TYPES:',/,/,' ',20X,'VARIABLE NAME     FORMAT',"
            "'    TYPE (1=CHAR 2=REAL 3=INT)')",
            format, std::string_view(blank_check.data(), format.size()));
  for (int j = 1; j <= fields; ++j) {
    std::span<const char> ffmt = field_format(j);
    io::write(prolix, "(' ',20X,4X,A12,2X,A,I4,A)",
              std::string_view(fieldc_.vname[j - 1], kNameWidth),
              std::string_view(ffmt.data(), ffmt.size()), field_.ftype[j - 1],
              csv ? csv_field_note(j, csv->columns[j - 1]) : std::string());
  }
}

Step parse(std::string_view text, int terse, int prolix) {
  std::optional<Group> group = par(text, 1);
  if (!group) return Rejection{1, std::string(kErrorInCard)};

  const std::string_view format = text.substr(group->open - 1, group->close - group->open + 1);
  const std::string_view inside = format.substr(1, format.size() - 2);
  const std::optional<csv::Delimiter> delimiter = csv_delimiter(inside);
  const std::optional<PedigreeLayout> pedigree = pedigree_layout(inside);
  CsvLayout layout;
  if (delimiter) layout.delimiter = *delimiter;
  // A pedigree's header maps the card's names to columns as a CSV file's does.
  const bool mapped = delimiter || pedigree == PedigreeLayout::header;
  int names = 0;
  if (Step rejected = enter_names(text, group->close + 1, terse, names, mapped ? &layout : nullptr))
    return rejected;
  field_.nvar = names;

  if (format.size() > static_cast<std::size_t>(kInputFormatWidth)) {
    return Rejection{
        group->open + kInputFormatWidth,
        "** FORMAT LONGER THAN " + std::to_string(kInputFormatWidth) + " CHARACTERS **"};
  }
  std::span<char, kInputFormatWidth> blank_check = input_format();
  std::fill(blank_check.begin(), blank_check.end(), ' ');
  if (delimiter) {
    csv_layout() = layout;
    describe_named_fields(blank_check, kCsvFormat, names);
    write_field_table(prolix, kCsvFormat, names, &layout);
    return std::nullopt;
  }
  if (pedigree) {
    std::vector<std::string_view> card_names;
    for (int j = 1; j <= names; ++j) card_names.push_back(table_slots().name(j));
    const std::string problem = pedigree_names_problem(*pedigree, card_names);
    if (!problem.empty()) return Rejection{group->close + 1, problem};
    csv_layout() = layout;
    describe_named_fields(blank_check, pedigree_format(*pedigree), names);
    write_field_table(prolix, pedigree_format(*pedigree), names);
    return std::nullopt;
  }
  std::copy(format.begin(), format.end(), blank_check.begin());

  int fields = 0;
  if (Step rejected = FormatWalk(format, blank_check).run(fields)) {
    rejected->position += group->open - 1;
    return rejected;
  }
  if (fields != names) return Rejection{group->close, std::string(kListDisagrees)};
  write_field_table(prolix, format, names);
  return std::nullopt;
}

}  // namespace

bool fmcard(std::string_view text, int terse, int prolix) {
  Step rejected = parse(text, terse, prolix);
  if (rejected) report(terse, text, *rejected);
  return !rejected;
}

}  // namespace loomkin::input

using namespace loomkin;

// Arguments arrive by address, as Fortran callers pass them; ierr carries the result, 0 for an
// accepted card and -1 for a rejected one.
extern "C" void fmcard_(const loomkin_char* text,
                        const int32_t* uterse,
                        const int32_t* uprolx,
                        int32_t* ierr) {
  host::exported([&] { *ierr = input::fmcard(std::string_view(text), *uterse, *uprolx) ? 0 : -1; });
}
