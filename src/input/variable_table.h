// The variable table: 20 slots of named variables (the data fields of the FM
// card first, then variables created by transformations) and the per-field
// formats and texts of the data record. It lives in the exported areas
// field_/fieldc_; this is the typed view the library works through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "loomkin/input.h"

namespace loomkin::input {

inline constexpr int kSlots = LOOMKIN_NSLOTS;
inline constexpr int kNameWidth = LOOMKIN_VNAME_WIDTH;
inline constexpr int kFieldTextWidth = LOOMKIN_FTEXT_WIDTH;
inline constexpr int kInputFormatWidth = LOOMKIN_INFMT_WIDTH;
inline constexpr int kFieldFormatWidth = LOOMKIN_FFMT_WIDTH;
inline constexpr double kMissingCode = 999.0;

enum class FieldType : std::int32_t { free = 0, character = 1, real = 2, integer = 3 };

// The arrays of a set of variable slots, as the lookup and the expression
// compiler take them. Slots are numbered from 1; `vname` holds count() names
// of `name_width` characters, blank-padded.
struct VariableSlots {
  std::span<double> value;
  std::span<const double> missv;
  std::span<std::int32_t> ftype;
  std::span<char> vname;
  std::span<std::int32_t> namlen;
  int name_width = kNameWidth;

  int count() const { return static_cast<int>(ftype.size()); }
  FieldType type(int slot) const { return static_cast<FieldType>(ftype[slot - 1]); }
  // The slot's name: its first namlen characters.
  std::string_view name(int slot) const;
  // The whole blank-padded name field of the slot.
  std::span<char> name_field(int slot) const;
  // Gives a slot a name (blank-padded), its length, a type and the value of
  // its missing code.
  void define(int slot, std::string_view name, FieldType type) const;
};

// The slots of the library's table (field_/fieldc_).
VariableSlots table_slots();

// The data-record part of the table. Fields are numbered from 1.
int field_count();                                       // NVAR
std::span<char, kInputFormatWidth> input_format();       // INFMT: the blank-check format
std::span<char, kFieldFormatWidth> field_format(int j);  // FFMT(j): conversion format
std::span<char, kFieldTextWidth> field_text(int j);      // FTEXT(j): raw text of the record

// initfm: the state of the table when the library is loaded: names "?", every
// slot free with value and missing code 999, no fields, formats "()".
void initfm();

// The reset at the start of a job: every slot freed, its name blanked, its
// name length 0 and its value its missing code.
void free_slots();

// Whether any slot is in use.
bool any_slot_used();

enum class Lookup : std::int32_t { find = 1, find_or_create = 2 };

// The length of the name that creation would take at k: a letter A to Z then
// letters and digits (0 when there is none).
int name_length_at(std::string_view text, int k);

// The message for a new name that every later reference would read as an
// earlier name (or a function) followed by more text:
// "** VARIABLE NAME <name> BEGINS WITH <what> <earlier> **".
std::string begins_with_message(std::string_view name,
                                std::string_view what,
                                std::string_view earlier);

// makvar: the variable named at position k of `text`. A real or integer slot
// matches when the text at k begins with its name (the first such slot wins,
// so 'AGE2' reads as AGE when AGE comes first); character slots are never
// found by name. With find_or_create an unknown name (a letter A to Z, then
// letters and digits, at most the slots' name width) is entered in the first
// free slot as a real variable holding its missing code; a full table stops
// the run with "EVAL: *ERROR* TOO MANY VARIABLES". On success k moves past the
// name and the variable number is returned; otherwise k is unchanged.
std::optional<int> makvar(std::string_view text, int& k, Lookup mode, const VariableSlots& slots);

}  // namespace loomkin::input
