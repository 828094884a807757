// Scanning of job-file cards: every card reader walks its card with these
// small functions on a blank-padded buffer and a scan position. Positions are
// 1-based (position 1 is column 1 of the card), as the messages and carets
// show them. Only the space character counts as blank. Nothing here keeps
// state between calls (but the listener of echoed cards, EchoedCards); none
// of the scanners prints or stops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

namespace loomkin::input {

// Width of an analysis card (the PA and IT cards read by getrec).
inline constexpr int kAnalysisCardWidth = 80;
// Width to which getrec reads a line, to show text past the card's last column.
inline constexpr int kAnalysisLineWidth = 256;

// The character at 1-based position k, or a blank for a position outside the
// text: fixed-width look-ahead never reads past a buffer.
inline char char_at(std::string_view str, int k) {
  return k >= 1 && static_cast<std::size_t>(k) <= str.size() ? str[k - 1] : ' ';
}

// Whether the characters from position k on are `word`, positions beyond the
// end of the text counting as blanks.
bool looking_at(std::string_view str, int k, std::string_view word);

// nspace: the position of the first non-blank character at or after k;
// nothing when k lies outside the text or only blanks follow.
std::optional<int> nspace(std::string_view str, int k);

// lenstr: the position of the last non-blank character, 0 for a blank text.
int lenstr(std::string_view str);

// Outcome of reading a number at a scan position.
enum class NumberStatus : std::int32_t {
  ok = 0,
  no_number = -1,   // k outside the text, or no digits where the number starts
  blank_rest = -2,  // nothing but blanks from k on
};

template <class T>
struct Scanned {
  T value{};
  NumberStatus status = NumberStatus::no_number;
  bool ok() const { return status == NumberStatus::ok; }
};

// ixno: an integer at k (first non-blank character on): an optional "-" and
// decimal digits. On success k moves past the last digit; otherwise k is
// unchanged and the value is 0. A value outside the 32-bit range is refused
// as no number.
Scanned<std::int32_t> ixno(std::string_view str, int& k);

// xno: a number at k: an optional "-", then digits and decimal points. No
// "+" and no exponent: an "E" after the digits ends the number. On success k
// moves past it; otherwise k is unchanged and the value is 0 (also for a text
// that does not convert, such as two decimal points).
Scanned<double> xno(std::string_view str, int& k);

// par: the parenthesized group whose "(" is the first non-blank character at
// or after k, with the position of its matching ")". Apostrophes and quotes
// are not special. Nothing when there is no "(" there or it is not closed.
struct Group {
  int open = 0;
  int close = 0;
};
std::optional<Group> par(std::string_view str, int k);

// istrc: compares two names without their trailing blanks, the shorter padded
// with blanks, in character codes: 0 equal, -1 a before b, 1 a after b.
int istrc(std::string_view a, std::string_view b);

// matchp: the parameter name at k (the run of digits and characters that sort
// at or after "A"), looked up among `names` (case matters, trailing blanks of
// the names do not). Returns kMatchAll for "ALL", the 1-based index of the
// first equal name, or kNoMatch. On a match k moves to the character after the
// name, or stays on the name's last character when the name ends the text.
inline constexpr int kMatchAll = 0;
inline constexpr int kNoMatch = -1;
int matchp(std::string_view str, int& k, std::span<const std::string_view> names);

// errloc: shows position k of a card on unit `unit`: the card (its first 80
// characters) and a caret under column k; beyond column 80 a window of the
// card in which the caret stands under its 51st character. Nothing for a
// position outside the card.
void errloc(int unit, std::string_view str, int k);

// A job file saved with a UTF-8 byte-order mark carries it at the start of
// its first line: the mark is dropped there (the line moves left, blanks
// fill its end), so the file reads as if it had none.
void drop_byte_order_mark(std::span<char> first_line);

// Tabs are not blanks, and an echoed card shows them as nothing visible: a
// faulty card that holds one gets a line naming the column of its first tab.
void name_tab(int unit, std::string_view card);

// getrec: the next card of an analysis section, read from `in` into `card`
// and echoed on `out`. Blank lines are skipped: echoed as empty records unless
// the card starts an analysis (`new_page`), which instead starts a new report
// page before its echo. The end-of-section card is not echoed. A line with
// text past column 80 is echoed whole and returned as past_last_column, with
// its first kAnalysisLineWidth characters in `line` for the caller's message.
enum class CardStatus : std::int32_t {
  card = 0,              // a card was read; k and l are its first and last non-blank positions
  end_of_section = 1,    // the card was exactly "<EOF>" (blanks around it aside)
  past_last_column = 2,  // a card with text past column 80
  end_of_file = -1,      // the file ended, or a read error
};
struct CardRead {
  CardStatus status = CardStatus::end_of_file;
  int k = 1;
  int l = 0;
  std::string line;  // only for past_last_column
};
CardRead getrec(int in, int out, bool new_page, std::span<char, kAnalysisCardWidth> card);

// While one lives, getrec also appends every card it echoes (without
// trailing blanks) to the vector it was given, so that a run can keep its
// analyses' cards. The newest one receives them; the one before it gets them
// again when it ends.
class EchoedCards {
 public:
  explicit EchoedCards(std::vector<std::string>& cards);
  ~EchoedCards();
  EchoedCards(const EchoedCards&) = delete;
  EchoedCards& operator=(const EchoedCards&) = delete;

  void add(std::string_view card) { cards_.emplace_back(card); }

 private:
  std::vector<std::string>& cards_;
  EchoedCards* previous_;
};

}  // namespace loomkin::input
