/*
 * Scans cards by 1-based position. nspace finds where an item starts; ixno, xno and matchp change
 * the caller's position only when they accept the item, so a failed scan can be retried or
 * reported from the same place. getrec supplies the cards: it skips blank lines, echoes the card
 * and classifies it. The extern "C" routines wrap these functions for NUL-terminated text and pass
 * positions and statuses through pointers. The shared state is the listener that EchoedCards
 * installs and getrec feeds.
 */
#include "input/card_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/boundary.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/input.h"

// getrec_ treats the caller's bare pointer as a buffer of kAnalysisCardWidth characters, so the
// two widths must agree.
static_assert(loomkin::input::kAnalysisCardWidth == LOOMKIN_CARD_WIDTH);

namespace loomkin::input {
namespace {

bool inside(std::string_view str, int k) {
  return k >= 1 && static_cast<std::size_t>(k) <= str.size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A character of a parameter name: a digit, or one that sorts at or after "A".
bool is_name_char(char c) {
  // The unsigned comparison admits bytes above 127, and also "_", which sorts after "A"; blanks,
  // "(" and "=" sort below it and end a name.
  return is_digit(c) || static_cast<unsigned char>(c) >= static_cast<unsigned char>('A');
}

std::string_view without_trailing_blanks(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  // An all-blank text is cut to one blank and an empty one stays empty; istrc pads with blanks, so
  // the two compare equal.
  return end == std::string_view::npos ? s.substr(0, std::min<std::size_t>(s.size(), 1))
                                       : s.substr(0, end + 1);
}

}  // namespace

bool looking_at(std::string_view str, int k, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (char_at(str, k + static_cast<int>(i)) != word[i]) return false;
  }
  return true;
}

std::optional<int> nspace(std::string_view str, int k) {
  if (!inside(str, k)) return std::nullopt;
  std::size_t at = str.find_first_not_of(' ', static_cast<std::size_t>(k - 1));
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at) + 1;
}

int lenstr(std::string_view str) {
  std::size_t at = str.find_last_not_of(' ');
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Scanned<std::int32_t> ixno(std::string_view str, int& k) {
  if (!inside(str, k)) return {0, NumberStatus::no_number};
  std::optional<int> start = nspace(str, k);
  if (!start) return {0, NumberStatus::blank_rest};
  int j = *start;
  const bool negative = str[j - 1] == '-';
  if (negative) ++j;
  // The 64-bit value is tested after each digit, so it cannot overflow however long the run of
  // digits is.
  std::int64_t value = 0;
  // Positions start at 1, so 0 means that no digit was accepted, as for a lone "-".
  int last = 0;
  for (int p = j; inside(str, p) && is_digit(str[p - 1]); ++p) {
    value = 10 * value + (str[p - 1] - '0');
    // -2147483648 fits, its magnitude does not.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0))
      return {0, NumberStatus::no_number};
    last = p;
  }
  if (last == 0) return {0, NumberStatus::no_number};
  // For " -12 A" and k = 1, j becomes 3, last ends at 4 and k moves to 5.
  k = last + 1;
  return {static_cast<std::int32_t>(negative ? -value : value), NumberStatus::ok};
}

Scanned<double> xno(std::string_view str, int& k) {
  if (!inside(str, k)) return {0.0, NumberStatus::no_number};
  std::optional<int> start = nspace(str, k);
  if (!start) return {0.0, NumberStatus::blank_rest};
  const int j = *start;
  const int first = str[j - 1] == '-' ? j + 1 : j;
  // Starting one before first makes an empty run show as last < first. In the loop, str[last] is
  // the character at 1-based position last + 1.
  int last = first - 1;
  while (inside(str, last + 1) && (is_digit(str[last]) || str[last] == '.')) ++last;
  if (last < first) return {0.0, NumberStatus::no_number};
  // The FORMAT notation converts the text: a decimal point in it overrides the
  // ".0", without one the digits are a whole number.
  const int width = last - j + 1;
  // The width counts the minus sign: "-2.5E3" gives last = 4 and "(F4.0)", which reads "-2.5", and
  // k then stops on the "E" at 5.
  const std::string format = "(F" + std::to_string(width) + ".0)";
  double value = 0.0;
  if (io::read_internal(str.substr(j - 1, width), format, value) != io::ReadOutcome::record) {
    return {0.0, NumberStatus::no_number};
  }
  k = last + 1;
  return {value, NumberStatus::ok};
}

std::optional<Group> par(std::string_view str, int k) {
  std::optional<int> open = nspace(str, k);
  if (!open || str[*open - 1] != '(') return std::nullopt;
  // Counts nesting: in "(A(B)C)" depth rises to 2 at position 3, falls to 1 at 5 and reaches 0 at
  // 7, giving {1, 7}.
  int depth = 1;
  for (int p = *open + 1; inside(str, p); ++p) {
    if (str[p - 1] == '(') ++depth;
    if (str[p - 1] == ')' && --depth == 0) return Group{*open, p};
  }
  return std::nullopt;
}

int istrc(std::string_view a, std::string_view b) {
  a = without_trailing_blanks(a);
  b = without_trailing_blanks(b);
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, bytes above 127 would sort before the letters without these casts.
    auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int matchp(std::string_view str, int& k, std::span<const std::string_view> names) {
  if (!inside(str, k)) return kNoMatch;
  int last = k - 1;
  while (inside(str, last + 1) && is_name_char(str[last])) ++last;
  if (last < k) return kNoMatch;
  const std::string_view name = str.substr(k - 1, last - k + 1);
  int found = kNoMatch;
  // Tested before the list, so an entry of names spelled "ALL" cannot be selected.
  if (istrc(name, "ALL") == 0) {
    found = kMatchAll;
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (istrc(name, names[i]) == 0) {
        found = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  // At the end of the text, last + 1 would be a position that the scanners refuse, so k stays on
  // the last character: matching "PB" in a two-character text leaves k = 2.
  if (found != kNoMatch) k = inside(str, last + 1) ? last + 1 : last;
  return found;
}

void errloc(int unit, std::string_view str, int k) {
  if (!inside(str, k)) return;
  if (k <= 80) {
    io::write(unit, "(1X,A)", str.substr(0, 80));
    // The card is written after one blank, so k blanks before the caret put it under column k.
    io::write(unit, "(A)", std::string(k, ' ') + "^");
    return;
  }
  // A 0-based offset: k = 100 gives 49, so the window runs from column 50 to at most column 129,
  // and column 100 is its 51st character.
  const std::size_t from = static_cast<std::size_t>(k - 51);
  io::write(unit, "(1X,A)", str.substr(from, std::min<std::size_t>(str.size(), k + 29) - from));
  io::write(unit, "(1X,50X,A)", "^");
}

void drop_byte_order_mark(std::span<char> first_line) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (!std::string_view(first_line.data(), first_line.size()).starts_with(kMark)) return;
  // The ranges overlap, which std::copy allows when moving towards the front. The last three
  // characters are then leftovers and are blanked.
  std::copy(first_line.begin() + kMark.size(), first_line.end(), first_line.begin());
  std::fill(first_line.end() - kMark.size(), first_line.end(), ' ');
}

void name_tab(int unit, std::string_view card) {
  const std::size_t tab = card.find('\t');
  if (tab == std::string_view::npos) return;
  io::write_list(unit, "** COLUMN " + std::to_string(tab + 1) +
                           " HOLDS A TAB CHARACTER: ONLY BLANKS SEPARATE ITEMS **");
}

namespace {
EchoedCards* echo_listener = nullptr;
}  // namespace

CardRead getrec(int in, int out, bool new_page, std::span<char, kAnalysisCardWidth> card) {
  CardRead read;
  // The line is read wider than the card, so that text past its last column
  // is seen (and shown) instead of being dropped.
  std::array<char, kAnalysisLineWidth> line;
  // A view of the buffer, so it shows each newly read line without being set again.
  const std::string_view text(line.data(), line.size());
  bool cut = false;
  while (true) {
    if (io::read_text_or_error(in, io::CharField(line), cut) != io::ReadOutcome::record) {
      read.status = CardStatus::end_of_file;
      return read;
    }
    if (std::optional<int> first = nspace(text, 1)) {
      read.k = *first;
      break;
    }
    if (!cut) {
      if (!new_page) io::write_list(out);
      continue;
    }
    // Blank in the columns read, but the line goes on beyond them: it is not skipped as blank and
    // ends as past_last_column.
    read.k = kAnalysisLineWidth;
    break;
  }
  std::copy_n(line.begin(), card.size(), card.begin());
  read.l = lenstr(text);
  // Compares only the stretch from the first to the last non-blank character; with "<EOF>" in
  // columns 3 to 7, that is k = 3 and l = 7. Returning here keeps it from the echo and the
  // listener.
  if (text.substr(read.k - 1, read.l - read.k + 1) == "<EOF>" && !cut) {
    read.status = CardStatus::end_of_section;
    return read;
  }
  if (new_page) io::eject(out);
  io::write_list(out, text.substr(0, read.l));
  if (echo_listener != nullptr) echo_listener->add(text.substr(0, read.l));
  if (cut || read.l > kAnalysisCardWidth) {
    read.status = CardStatus::past_last_column;
    read.line.assign(text);
    // Only l is recounted within the card; k still refers to the whole line, so text that starts
    // past column 80 gives l = 0 and k above 80.
    read.l = lenstr(read.line.substr(0, kAnalysisCardWidth));
    return read;
  }
  read.status = CardStatus::card;
  return read;
}

EchoedCards::EchoedCards(std::vector<std::string>& cards)
    : cards_(cards), previous_(std::exchange(echo_listener, this)) {}
// Restoring the saved listener is correct only if these objects end in reverse order of creation,
// as nested local objects do.
EchoedCards::~EchoedCards() { echo_listener = previous_; }

}  // namespace loomkin::input

using namespace loomkin;

namespace {

std::string_view c_string(const char* text) { return std::string_view(text, std::strlen(text)); }

}  // namespace

extern "C" {

int32_t nspace_(const loomkin_char* str, const int32_t* k, int32_t* ierr) {
  // Starting from *k means that the caller gets its own position back, with *ierr = -1, when
  // nothing is found.
  int32_t position = *k;
  host::exported([&] {
    std::optional<int> found = input::nspace(c_string(str), *k);
    *ierr = found ? 0 : -1;
    if (found) position = *found;
  });
  return position;
}

int32_t lenstr_(const loomkin_char* str) { return input::lenstr(c_string(str)); }

int32_t ixno_(const loomkin_char* str, int32_t* k, int32_t* ierr) {
  int32_t value = 0;
  host::exported([&] {
    int position = *k;
    auto scanned = input::ixno(c_string(str), position);
    *k = position;
    *ierr = static_cast<int32_t>(scanned.status);
    value = scanned.value;
  });
  return value;
}

double xno_(const loomkin_char* str, int32_t* k, int32_t* ierr) {
  double value = 0.0;
  host::exported([&] {
    int position = *k;
    auto scanned = input::xno(c_string(str), position);
    *k = position;
    *ierr = static_cast<int32_t>(scanned.status);
    value = scanned.value;
  });
  return value;
}

void par_(
    const loomkin_char* str, const int32_t* k, int32_t* iopen, int32_t* iclose, int32_t* ierr) {
  host::exported([&] {
    const std::string_view text = c_string(str);
    std::optional<input::Group> group = input::par(text, *k);
    *ierr = group ? 0 : -1;
    *iclose = group ? group->close : 0;
    // An unclosed group still names its "(".
    std::optional<int> open = input::nspace(text, *k);
    *iopen = group ? group->open : (open && text[*open - 1] == '(' ? *open : 0);
  });
}

int32_t istrc_(const loomkin_char* a, const loomkin_char* b) {
  return input::istrc(c_string(a), c_string(b));
}

int32_t matchp_(const loomkin_char* str,
                int32_t* k,
                const int32_t* npar,
                const loomkin_char* pnames) {
  int32_t found = input::kNoMatch;
  host::exported([&] {
    std::vector<std::string_view> names;
    for (int32_t i = 0; i < *npar; ++i) {
      // The names lie back to back at a fixed width, so they need no terminator; the views point
      // into the caller's array, and istrc ignores the padding.
      names.emplace_back(pnames + i * LOOMKIN_PNAME_WIDTH, LOOMKIN_PNAME_WIDTH);
    }
    int position = *k;
    found = input::matchp(c_string(str), position, names);
    *k = position;
  });
  return found;
}

void errloc_(const int32_t* uout, const loomkin_char* str, const int32_t* k) {
  host::exported([&] { input::errloc(*uout, c_string(str), *k); });
}

void getrec_(const int32_t* uin,
             const int32_t* uout,
             const int32_t* newpg,
             loomkin_char* card,
             int32_t* k,
             int32_t* l,
             int32_t* ierr) {
  host::exported([&] {
    // Writes exactly kAnalysisCardWidth characters and no terminating NUL; at end of file card is
    // left untouched, with k = 1 and l = 0.
    auto read =
        input::getrec(*uin, *uout, *newpg != 0,
                      std::span<char, input::kAnalysisCardWidth>(card, input::kAnalysisCardWidth));
    *k = read.k;
    *l = read.l;
    *ierr = static_cast<int32_t>(read.status);
  });
}

}  // extern "C"
