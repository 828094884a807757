#include "input/job_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/boundary.h"
#include "host/console.h"
#include "input/card_scan.h"
#include "input/data_reader.h"
#include "input/fm_card.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "transform/tx_cards.h"

namespace loomkin::input {
namespace {

constexpr int kLineWidth = 80;
// Lines of one card: the first and at most two continuation lines.
constexpr int kMaxLines = 3;

using CardBuffer = std::array<char, kDescriptionCardWidth>;

enum class CardKind { fm, tx, comment, px, unrecognized };

CardKind kind_of(std::string_view keyword) {
  if (keyword == "FM") return CardKind::fm;
  if (keyword == "TX") return CardKind::tx;
  if (keyword == "CC") return CardKind::comment;
  if (keyword == "PX") return CardKind::px;
  return CardKind::unrecognized;
}

// Reads the continuation lines of the card whose first line is in `card`:
// while line i ends with "* " in its columns 79 and 80, the marker's asterisk
// is blanked and the next line is read 80 positions further on and echoed.
// False when the job file ends first. `cut` is set when a line held text
// beyond the buffer; `after_mark` when a line held text after its marker,
// which the next line would overwrite.
bool read_continuations(
    int job, int terse, CardBuffer& card, bool& cut, bool& after_mark, int& lines) {
  const std::string_view text(card.data(), card.size());
  for (int line = 0; line + 1 < kMaxLines; ++line) {
    const int marker = line * kLineWidth + kLineWidth - 1;
    if (!looking_at(text, marker, "* ")) return true;
    card[marker - 1] = ' ';
    const int next = (line + 1) * kLineWidth;
    after_mark = after_mark || lenstr(text) > next;
    bool line_cut = false;
    if (io::read_text(job, io::CharField(std::span<char>(card).subspan(next)), line_cut) ==
        io::ReadOutcome::end_of_file) {
      return false;
    }
    ++lines;
    cut = cut || line_cut;
    const int last = lenstr(text);
    io::write(terse, "(1X,A)", text.substr(next, std::max(last - next, 0)));
  }
  return true;
}

// A message as the console repeats it: without the blanks around it.
std::string trimmed_message(std::string_view message) {
  const std::size_t first = message.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(message.substr(first, message.find_last_not_of(' ') - first + 1));
}

void report_obsolete_px_card(int terse) {
  io::write_list(terse, "** \"PX\" CARD IS NO LONGER USED IN ", "THIS MANNER **");
  io::write_list(terse, "LIST \"ID PO PH IN\" IN THE PROPER ",
                 "SEQUENCE AT THE END OF THE \"FM\" CARD");
}

// Acts on one echoed card; false when it is faulty (its messages written).
// The TX statements name the fields of the FM card, which must come first.
bool process_card(
    std::string_view card, int k, int terse, int prolix, int& fm_cards, bool& fm_seen) {
  const int last = lenstr(card);
  const std::string keyword{char_at(card, k), char_at(card, k + 1)};
  const std::string_view text =
      last >= k + 2 ? card.substr(k + 1, last - k - 1) : std::string_view();
  switch (kind_of(keyword)) {
    case CardKind::comment:
      return true;
    case CardKind::px:
      if (card.find("PH") == std::string_view::npos) return true;
      report_obsolete_px_card(terse);
      return false;
    case CardKind::fm:
      fm_seen = true;
      if (!fmcard(text, terse, prolix)) return false;
      ++fm_cards;
      return true;
    case CardKind::tx:
      if (!fm_seen) {
        io::write_list(terse, "** THE \"FM\" CARD MUST COME BEFORE THE \"TX\" CARDS **");
        return false;
      }
      return transform::txcard(text, terse);
    case CardKind::unrecognized:
      io::write_list(terse, "<", keyword, "> CARD NOT RECOGNIZED");
      return false;
  }
  return false;
}

}  // namespace

bool read_description(int job, int terse, int prolix, std::string& reason) {
  constexpr std::string_view kPrematureEnd = "** PREMATURE END OF JOB FILE FILE **";
  io::write_list(terse);
  io::write_list(terse);
  int fm_cards = 0;
  bool fm_seen = false;
  int faulty = 0;
  int lines = 0;
  CardBuffer card;
  const std::string_view text(card.data(), card.size());
  while (true) {
    bool cut = false;
    if (io::read_text(job, io::CharField(card), cut) == io::ReadOutcome::end_of_file) {
      io::write_list(terse, kPrematureEnd);
      reason = "PREMATURE END OF JOB FILE " + io::unit_file_name(job);
      return false;
    }
    if (++lines == 1) drop_byte_order_mark(card);
    const int card_line = lines;
    bool accepted = false;
    const std::optional<int> k = nspace(text, 1);
    if (k && looking_at(text, *k, "<EOF>")) break;
    // The card's messages, the first of which the console repeats.
    const io::ListRecordTap messages(terse);
    if (k || cut) {
      io::write(terse, "(1X,A)", text.substr(0, lenstr(text)));
      bool after_mark = false;
      if (!read_continuations(job, terse, card, cut, after_mark, lines)) {
        io::write_list(terse, kPrematureEnd);
        reason = "PREMATURE END OF JOB FILE " + io::unit_file_name(job);
        return false;
      }
      // Text beyond the buffer, or overwritten by a continuation line, would
      // be lost: the card is refused instead.
      if (cut)
        io::write_list(terse, "** CARD LONGER THAN 256 CHARACTERS **");
      else if (after_mark)
        io::write_list(terse, "** TEXT AFTER THE CONTINUATION MARK \"* \" IN COLUMNS 79-80 **");
      else
        accepted = process_card(text, *k, terse, prolix, fm_cards, fm_seen);
    }
    if (!accepted) {
      if (faulty++ == 0) {
        reason = "LINE " + std::to_string(card_line) + " OF " + io::unit_file_name(job) + ": " +
                 (messages.records().empty() ? std::string("A BLANK LINE")
                                             : trimmed_message(messages.records().front()));
      }
      name_tab(terse, text);
      io::write_list(terse, "ERROR IN CARD -- SYNTAX CHECKING CONTINUES...");
    }
  }
  if (faulty > 1)
    reason += " (AND " + std::to_string(faulty - 1) +
              (faulty == 2 ? " MORE FAULTY CARD)" : " MORE FAULTY CARDS)");
  if (faulty > 0) return false;
  if (fm_cards != 1) {
    reason = fm_cards == 0 ? "** \"FM\" CARD MISSING FROM JOB FILE **"
                           : "** MORE THAN ONE \"FM\" CARD IN JOB FILE **";
    io::write_list(terse, reason);
    return false;
  }
  return true;
}

int loomin(int job, int data, int terse, int prolix, DataCounts* counts, std::string* reason) {
  std::string why;
  if (!read_description(job, terse, prolix, why)) {
    if (reason != nullptr) *reason = why;
    return -1;
  }
  io::flush(terse);
  host::dblepr("READING DATA FILE...", -1, {});
  const DataCounts read = readat(data, terse);
  if (counts != nullptr) *counts = read;
  return 0;
}

}  // namespace loomkin::input

using namespace loomkin;

extern "C" void loomin_(const int32_t* ujob,
                        const int32_t* udata,
                        const int32_t* uterse,
                        const int32_t* uprolx,
                        int32_t* ierr) {
  host::exported([&] { *ierr = input::loomin(*ujob, *udata, *uterse, *uprolx); });
}
