/*
 * Names are resolved here to slot numbers in flat, blank-padded arrays, with lengths and types
 * held in parallel. VariableSlots is a set of spans, so the same makvar serves the library's own
 * table, through table_slots, and arrays handed in by an outside caller through makvar_. The table
 * lives in two global structs whose byte layout is fixed by assertions. initfm rebuilds both
 * structs, whereas free_slots resets the slots only and relies on the missing codes already being
 * set.
 */
#include "input/variable_table.h"

#include <algorithm>
#include <cstddef>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "transform/exported_args.h"

// Members are held to their byte offsets, so reordering or resizing one breaks the build instead
// of shifting data under code that shares these structs: names take 240 bytes, texts 400, the
// input format 160 and field formats 240.
static_assert(sizeof(loomkin_fieldc) == 20 * 12 + 20 * 20 + 160 + 20 * 12);
static_assert(offsetof(loomkin_fieldc, vname) == 0);
static_assert(offsetof(loomkin_fieldc, ftext) == 240);
static_assert(offsetof(loomkin_fieldc, infmt) == 640);
static_assert(offsetof(loomkin_fieldc, ffmt) == 800);
static_assert(offsetof(loomkin_field, ftype) == 0);
static_assert(offsetof(loomkin_field, namlen) == 80);
static_assert(offsetof(loomkin_field, missv) == 160);
static_assert(offsetof(loomkin_field, value) == 320);
static_assert(offsetof(loomkin_field, nvar) == 480);
static_assert(sizeof(loomkin_field) == 488);  // 484 bytes of data, padded to a double

namespace loomkin::input {
namespace {

template <std::size_t N>
constexpr void fill_text(char (&field)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

constexpr loomkin_fieldc initial_fieldc() {
  loomkin_fieldc c{};
  for (int i = 0; i < kSlots; ++i) {
    fill_text(c.vname[i], "?");
    fill_text(c.ftext[i], "");
    fill_text(c.ffmt[i], "()");
  }
  fill_text(c.infmt, "()");
  return c;
}

constexpr loomkin_field initial_field() {
  // Zero-initialisation already makes ftype free, namlen 0 and nvar 0, so the loop sets just the
  // two arrays that start at 999.
  loomkin_field f{};
  for (int i = 0; i < kSlots; ++i) {
    f.missv[i] = kMissingCode;
    f.value[i] = kMissingCode;
  }
  return f;
}

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter_or_digit(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

}  // namespace
}  // namespace loomkin::input

extern "C" {
loomkin_fieldc fieldc_ = loomkin::input::initial_fieldc();
loomkin_field field_ = loomkin::input::initial_field();
}

namespace loomkin::input {

std::string_view VariableSlots::name(int slot) const {
  // Clamping keeps a stray length from reaching into the next slot's name.
  const int length = std::clamp(namlen[slot - 1], 0, name_width);
  return std::string_view(vname.data() + (slot - 1) * name_width, length);
}

// With a width of 12, slot 3 covers character indices 24 to 35.
std::span<char> VariableSlots::name_field(int slot) const {
  return vname.subspan((slot - 1) * name_width, name_width);
}

void VariableSlots::define(int slot, std::string_view new_name, FieldType new_type) const {
  std::span<char> field = name_field(slot);
  std::fill(field.begin(), field.end(), ' ');
  // A name wider than the field is cut, and namlen records the cut length.
  const std::size_t length = std::min(new_name.size(), field.size());
  std::copy_n(new_name.begin(), length, field.begin());
  namlen[slot - 1] = static_cast<std::int32_t>(length);
  ftype[slot - 1] = static_cast<std::int32_t>(new_type);
  value[slot - 1] = missv[slot - 1];
}

VariableSlots table_slots() {
  return VariableSlots{field_.value,  field_.missv,
                       field_.ftype,  std::span<char>(&fieldc_.vname[0][0], kSlots * kNameWidth),
                       field_.namlen, kNameWidth};
}

int field_count() { return field_.nvar; }
std::span<char, kInputFormatWidth> input_format() { return fieldc_.infmt; }
std::span<char, kFieldFormatWidth> field_format(int j) { return fieldc_.ffmt[j - 1]; }
std::span<char, kFieldTextWidth> field_text(int j) { return fieldc_.ftext[j - 1]; }

void initfm() {
  fieldc_ = initial_fieldc();
  field_ = initial_field();
}

void free_slots() {
  for (int i = 0; i < kSlots; ++i) {
    std::fill(std::begin(fieldc_.vname[i]), std::end(fieldc_.vname[i]), ' ');
    field_.namlen[i] = 0;
    field_.ftype[i] = static_cast<std::int32_t>(FieldType::free);
    // Missing codes survive this reset, so the value takes its slot's current code, which need not
    // be 999.
    field_.value[i] = field_.missv[i];
  }
}

bool any_slot_used() {
  return std::any_of(std::begin(field_.ftype), std::end(field_.ftype), [](std::int32_t t) {
    return t != static_cast<std::int32_t>(FieldType::free);
  });
}

int name_length_at(std::string_view text, int k) {
  if (k < 1 || static_cast<std::size_t>(k) > text.size() || !is_letter(text[k - 1])) return 0;
  // As k is 1-based, index k is already the character after the first letter: "AB1+C" at k = 1
  // stops with end = 3 and gives length 3.
  std::size_t end = static_cast<std::size_t>(k);
  while (end < text.size() && is_letter_or_digit(text[end])) ++end;
  return static_cast<int>(end) - (k - 1);
}

std::string begins_with_message(std::string_view name,
                                std::string_view what,
                                std::string_view earlier) {
  return "** VARIABLE NAME " + std::string(name) + " BEGINS WITH " + std::string(what) + " " +
         std::string(earlier) + " **";
}

std::optional<int> makvar(std::string_view text, int& k, Lookup mode, const VariableSlots& slots) {
  if (k < 1 || static_cast<std::size_t>(k) > text.size()) return std::nullopt;
  const std::string_view rest = text.substr(k - 1);
  // Remembered during the scan, which still has to go on because a later slot may hold the name.
  std::optional<int> free_slot;
  for (int slot = 1; slot <= slots.count(); ++slot) {
    const FieldType type = slots.type(slot);
    if (type == FieldType::free && !free_slot) free_slot = slot;
    if (type != FieldType::real && type != FieldType::integer) continue;
    const std::string_view name = slots.name(slot);
    // An empty name is a prefix of any text and would match everywhere, so it is skipped.
    if (!name.empty() && rest.starts_with(name)) {
      k += static_cast<int>(name.size());
      return slot;
    }
  }
  if (mode == Lookup::find) return std::nullopt;
  const int length = name_length_at(text, k);
  // Refused before the full-table check, so text that is no valid name does not stop the run, and
  // an overlong name is not cut.
  if (length == 0 || length > slots.name_width) return std::nullopt;
  if (!free_slot) {
    host::message("EVAL: *ERROR* TOO MANY VARIABLES");
    host::stop();
  }
  slots.define(*free_slot, rest.substr(0, length), FieldType::real);
  k += length;
  return free_slot;
}

}  // namespace loomkin::input

using namespace loomkin;

extern "C" {

void initfm_(void) {
  host::exported([] { input::initfm(); });
}

void makvar_(const loomkin_char* text,
             int32_t* k,
             const int32_t* mode,
             const int32_t* nslots,
             double* value,
             const double* missv,
             int32_t* ftype,
             loomkin_char* vname,
             int32_t* namlen,
             int32_t* ivar,
             int32_t* ierr) {
  host::exported([&] {
    const input::VariableSlots slots =
        transform::exported_slots(*nslots, value, missv, ftype, vname, namlen);
    // A copy is advanced, and k and ivar are written back on success alone; a failed lookup
    // changes just ierr.
    int position = *k;
    const auto lookup = *mode == 2 ? input::Lookup::find_or_create : input::Lookup::find;
    std::optional<int> found = input::makvar(std::string_view(text), position, lookup, slots);
    *ierr = found ? 0 : -1;
    if (found) {
      *k = position;
      *ivar = *found;
    }
  });
}

}  // extern "C"
