/*
 * Reads the cards that set up one analysis from the job file: comment cards, at most one PA card
 * with starting values, then the IT card with the parameters to estimate and an optional option
 * list. An AnalysisCard holds the text, its length card.l and a 1-based cursor card.k, which the
 * parsing functions share and move; on a fault they leave it where the caret belongs. The card
 * parsers report faults through a ParserStatus. rdpait reads the cards in order and has check turn
 * a bad status into the end of the run, while the extern "C" entries to the single-card parsers
 * hand the status back to their caller.
 */
#include "input/pa_it_cards.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "host/boundary.h"
#include "host/stop.h"
#include "input/card_scan.h"
#include "input/exported_args.h"
#include "input/parameter_equalities.h"
#include "input/stop_line.h"
#include "io/record_io.h"
#include "loomkin/input.h"

namespace loomkin::input {
namespace {

constexpr char kBlank = ' ';

// The first non-blank character at or after card.k, with its position in
// `pos`; a blank (and pos = card.k) when the rest of the card is blank.
char peek(const AnalysisCard& card, int& pos) {
  // The cursor itself stays put, so callers can look first and then either move card.k to pos or
  // report a fault there. A blank result can only mean the card is used up, never a character that
  // was found.
  const std::optional<int> j = nspace(card.view(), card.k);
  pos = j.value_or(card.k);
  return j ? char_at(card.view(), *j) : kBlank;
}

void say(int terse, std::string_view message) { io::write_list(terse, message); }

constexpr std::string_view kJobFileError = "ERROR IN JOB FILE";

// What a terse message says, without its "ERROR: ".
std::string_view without_error_prefix(std::string_view message) {
  // For example "ERROR: ILLEGAL PARAMETER NAME" becomes "ILLEGAL PARAMETER NAME"; a message
  // without the prefix passes unchanged.
  constexpr std::string_view kPrefix = "ERROR: ";
  return message.starts_with(kPrefix) ? message.substr(kPrefix.size()) : message;
}

// The fatal end of an analysis: the message, then the console line with the
// reason.
[[noreturn]] void stop_job(int terse, std::string_view message, std::string_view reason) {
  say(terse, message);
  stop_with_reason(kJobFileError, reason, terse);
}

// For faults with no card to point at: the console reason is the message itself, less its prefix.
[[noreturn]] void stop_job(int terse, std::string_view message) {
  stop_job(terse, message, without_error_prefix(message));
}

// The console names the card and the column of the fault.
std::string card_reason(std::string_view what, int column, std::string_view card) {
  return std::string(what) + " AT COLUMN " + std::to_string(column) + " OF THE CARD \"" +
         std::string(card.substr(0, static_cast<std::size_t>(lenstr(card)))) + "\"";
}

// Reports the fault but does not stop. It puts the cursor under the fault and keeps the message in
// card.said, which stop_at_card later prefers to its own general message when it gives the reason.
ParserStatus syntax_error(AnalysisCard& card, int pos, int terse, std::string_view message) {
  card.k = pos;
  card.said = message;
  say(terse, message);
  return ParserStatus::syntax_error;
}

// Reads the next card of the analysis; false at the "<EOF>" card or the end
// of the file. Text past the last column would be dropped, and change the
// analysis: such a card stops the run, the caret under column 81.
bool read_card(AnalysisCard& card, const AnalysisUnits& units, bool new_page) {
  // The text and cursor are replaced even when the result is false, so a caller that needs a
  // position on the old card must use it before this call.
  const CardRead read = getrec(units.job, units.terse, new_page, card.text);
  card.k = read.k;
  card.l = read.l;
  if (read.status == CardStatus::past_last_column) {
    errloc(units.terse, read.line, kAnalysisCardWidth + 1);
    stop_job(units.terse, "ERROR: TEXT PAST COLUMN 80 OF THE CARD",
             card_reason("TEXT PAST COLUMN 80", kAnalysisCardWidth + 1, read.line));
  }
  return read.status == CardStatus::card;
}

// After a "(" or "," of a parameter list: moves card.k to the next item,
// which may start on the next card when the rest of this one is blank.
bool to_next_item(AnalysisCard& card, const AnalysisUnits& units) {
  // Called only right after "(" and ",", so these are the only places where a list may break. A
  // name, its "=", its value and the separator after it must stand on one card.
  int pos = 0;
  if (peek(card, pos) != kBlank) {
    card.k = pos;
    return true;
  }
  if (read_card(card, units, false)) return true;
  // Only the explanation is written here; the callers return premature_end, and check then ends
  // the run.
  say(units.terse, "CLOSING \")\" NOT FOUND BEFORE EOF");
  return false;
}

// Moves past the keyword and the "(" that must follow it.
bool open_list(AnalysisCard& card, int terse, std::string_view message) {
  // The cursor must be on the first letter of the two-letter keyword. The "(" is looked for on
  // this card only, and the cursor ends one past it, as to_next_item expects.
  card.k += 2;
  int pos = 0;
  if (peek(card, pos) != '(') {
    syntax_error(card, pos, terse, message);
    return false;
  }
  card.k = pos + 1;
  return true;
}

// Text after the last ")" of a card (card.k on it) is ignored with a warning.
void warn_trailing_text(const AnalysisCard& card, int terse) {
  // With card.k = 10 and card.l = 14, columns 11 to 14 are quoted: the 1-based column of the ")"
  // is also the 0-based offset of the character after it.
  if (card.k >= card.l) return;
  io::write_list(terse, "TEXT AFTER \")\" IGNORED: \"",
                 card.view().substr(static_cast<std::size_t>(card.k), card.l - card.k), "\"");
}

// ---- options ----------------------------------------------------------------

enum class Option { h, tol, inlc, ivar, iverb, polish, start, nstart, profile, level };

struct OptionName {
  std::string_view name;
  Option option;
};

// Recognized by their first characters in this order, so HX reads as H.
constexpr OptionName kOptionNames[] = {{"H", Option::h},         {"TOL", Option::tol},
                                       {"INLC", Option::inlc},   {"IVAR", Option::ivar},
                                       {"IVERB", Option::iverb}, {"POLISH", Option::polish},
                                       {"START", Option::start}, {"NSTART", Option::nstart},
                                       {"PROFILE", Option::profile}, {"LEVEL", Option::level}};

const OptionName* option_at(const AnalysisCard& card, int pos) {
  // No name in the table is the beginning of another, so each can be matched at its place. A new
  // name that starts with H would have to come before H, or it would be read as H.
  for (const OptionName& o : kOptionNames) {
    if (looking_at(card.view(), pos, o.name)) return &o;
  }
  return nullptr;
}

void write_option_table(int terse) {
  io::write_list(terse);
  for (std::string_view line :
       {"OPTION        CONTROLS", "------        --------", " H       DIFFERENTIATION INTERVAL",
        " TOL     TOLERANCE ON PTG", " INLC    NON-LINEAR CONSTRAINTS",
        " IVAR    COVARIANCES AND STANDARD ERRORS", " IVERB   VERBOSITY OF PROLIX",
        " POLISH  SECOND STAGE OF THE FIT (0 = OFF)",
        " START   AUTOMATIC STARTING VALUES OF LOOM-3B (0 = OFF)",
        " NSTART  NUMBER OF STARTS OF THE FIT",
        " PROFILE PROFILE-LIKELIHOOD INTERVALS OF THE FREE PARAMETERS (1 = ON)",
        " LEVEL   CONFIDENCE LEVEL OF THE PROFILE INTERVALS"}) {
    say(terse, line);
  }
}

// An integer option takes the value truncated towards zero; only its
// documented values are accepted.
bool set_integer(std::int32_t& option, double value, int lowest, int highest) {
  // The range is tested after truncation: for 0 to 2, a value of 2.9 is taken as 2 and -0.9 as 0,
  // while 3 is refused. A refused value leaves the option as it was.
  const double whole = std::trunc(value);
  if (whole < lowest || whole > highest) return false;
  option = static_cast<std::int32_t>(whole);
  return true;
}

// Sets an option; returns the message for a value out of its range, or an
// empty text when the value is taken.
std::string_view set_option(Option option, double value, AnalysisOptions& options) {
  switch (option) {
    case Option::h:
      // Written as a negated comparison so that a NaN is refused too; the tests of TOL and LEVEL
      // work the same way.
      if (!(value > 0)) return "OPTION H MUST BE GREATER THAN 0";
      options.h = value;
      // trupb follows H and never drops below 0.1: H = 0.04 gives 0.2, while H = 0.0001 would give
      // 0.01 and so gets 0.1.
      options.trupb = std::max(std::sqrt(value), 0.1);
      return {};
    case Option::tol:
      if (!(value >= 0)) return "OPTION TOL MUST NOT BE NEGATIVE";
      options.tol = value;
      return {};
    case Option::inlc:
      return set_integer(options.inlc, value, 0, 2) ? "" : "OPTION INLC MUST BE 0, 1 OR 2";
    // IVAR=-1 and IVAR=3 both store 1, but IVAR=0.9 truncates to 0 and stores 0.
    case Option::ivar:
      // Any value other than 0 asks for standard errors.
      options.ivar = std::trunc(value) != 0 ? 1 : 0;
      return {};
    // IVERB=7 is cut to 5 before the range test, so only values that truncate below 0 can fail.
    case Option::iverb:
      // Beyond the most verbose level the trace stays at it.
      return set_integer(options.iverb, std::min(value, 5.0), 0, 5)
                 ? ""
                 : "OPTION IVERB MUST NOT BE NEGATIVE";
    case Option::polish:
      return set_integer(options.polish, value, 0, 1) ? "" : "OPTION POLISH MUST BE 0 OR 1";
    case Option::start:
      return set_integer(options.start, value, 0, 1) ? "" : "OPTION START MUST BE 0 OR 1";
    case Option::nstart:
      return set_integer(options.nstart, value, 1, kMaxStarts)
                 ? ""
                 : "OPTION NSTART MUST BE FROM 1 TO 100";
    case Option::profile:
      return set_integer(options.profile, value, 0, 1) ? "" : "OPTION PROFILE MUST BE 0 OR 1";
    case Option::level:
      if (!(value > 0 && value < 1)) return "OPTION LEVEL MUST LIE BETWEEN 0 AND 1";
      options.level = value;
      return {};
  }
  return {};
}

// ---- fatal ends of an analysis ------------------------------------------------

// The card with a caret under the fault, then the message. A fault just past
// a card filled to its last column is shown under that column.
[[noreturn]] void stop_at_card(const AnalysisCard& card, int terse, std::string_view message) {
  // A cursor at 81 is brought back to 80, and the reason on the console names the same column as
  // the caret.
  const int column = std::min(card.k, kAnalysisCardWidth);
  errloc(terse, card.view(), column);
  name_tab(terse, card.view());
  stop_job(terse, message,
           card_reason(card.said.empty() ? without_error_prefix(message) : card.said, column,
                       card.view()));
}

// Returns only for ok and all_named; the other cases end in noreturn calls and need no break. A
// premature end gets no caret, since the fault is a card that never came.
void check(ParserStatus status, const AnalysisCard& card, int terse) {
  switch (status) {
    case ParserStatus::ok:
    case ParserStatus::all_named:
      return;
    case ParserStatus::syntax_error:
      stop_at_card(card, terse, "ERROR: SYNTAX ERROR IN CARD");
    case ParserStatus::illegal_name:
      stop_at_card(card, terse, "ERROR: ILLEGAL PARAMETER NAME");
    case ParserStatus::premature_end:
      stop_job(terse, "ERROR: PREMATURE EOF IN JOB FILE");
  }
}

// Needs card.k of at least 1. When fewer than two characters remain the result is shorter and
// matches no keyword.
std::string_view keyword(const AnalysisCard& card) {
  return card.view().substr(static_cast<std::size_t>(card.k - 1), 2);
}

// Reads cards while the one in hand is a comment.
void skip_comments(AnalysisCard& card, const AnalysisUnits& units) {
  // A comment has already begun an analysis, so the file may not end after it: a job file whose
  // last cards are only comments stops the run.
  while (keyword(card) == "CC") {
    if (!read_card(card, units, false)) stop_job(units.terse, "ERROR: PREMATURE EOF IN JOB FILE");
  }
}

}  // namespace

// Expects the cursor on the ")" that closes the parameter list. The whole option list must be on
// this card, as no further card is read here.
ParserStatus it2crd(AnalysisCard& card, int terse, AnalysisOptions& options) {
  const int close = card.k;
  card.k = close + 1;
  int pos = 0;
  const char first = peek(card, pos);
  if (first == kBlank) {  // no option list
    // Back on the ")", so that the caller's check for trailing text starts from the same place as
    // after an option list.
    card.k = close;
    return ParserStatus::ok;
  }
  // After an IT list, other text is therefore an error, whereas text after a PA list only draws a
  // warning.
  if (first != '(') return syntax_error(card, pos, terse, "OPTION LIST MUST BEGIN WITH \"(\"");
  card.k = pos + 1;
  for (;;) {
    if (peek(card, pos) == kBlank) return syntax_error(card, pos, terse, "OPTION NAME EXPECTED");
    const int name_pos = pos;
    const OptionName* name = option_at(card, name_pos);
    if (name == nullptr) {
      syntax_error(card, name_pos, terse, "INVALID OPTION NAME");
      write_option_table(terse);
      return ParserStatus::syntax_error;
    }
    // Only the matched name is skipped: in "HX=1" the cursor lands on X, and the test for "="
    // below refuses it.
    card.k = name_pos + static_cast<int>(name->name.size());
    if (peek(card, pos) != '=') {
      return syntax_error(card, pos, terse, "\"=\" EXPECTED AFTER OPTION NAME");
    }
    card.k = pos + 1;
    const Scanned<double> value = xno(card.view(), card.k);
    if (!value.ok()) {
      // Moves the caret to the first non-blank character from the cursor on, rather than to a
      // blank before it.
      peek(card, pos);
      return syntax_error(card, pos, terse, "NUMERIC VALUE EXPECTED AFTER \"=\"");
    }
    // Each value takes effect as soon as it is read. In "(TOL=1,H=0)" TOL is already 1 when H is
    // refused, and the caret goes under the name H, not under its value.
    const std::string_view refused = set_option(name->option, value.value, options);
    if (!refused.empty()) return syntax_error(card, name_pos, terse, refused);
    const char separator = peek(card, pos);
    if (separator == ')') {
      card.k = pos;
      return ParserStatus::ok;
    }
    if (separator != ',') return syntax_error(card, pos, terse, "\")\" OR \",\" EXPECTED");
    card.k = pos + 1;
  }
}

ParserStatus pacard(AnalysisCard& card,
                    const AnalysisUnits& units,
                    const AnalysisVectors& vectors) {
  // Every parameter starts from its default, so those not named on the card, or all of them for an
  // empty "( )", get the value in pdef. xall must be at least as long as pdef.
  std::copy(vectors.pdef.begin(), vectors.pdef.end(), vectors.xall.begin());
  if (vectors.pa_card) {
    *vectors.pa_card = {};
    // Set before parsing, so an empty list also counts as a PA card that was read.
    vectors.pa_card->read = true;
  }
  if (!open_list(card, units.terse, "\"(\" EXPECTED AFTER \"PA\""))
    return ParserStatus::syntax_error;
  if (!to_next_item(card, units)) return ParserStatus::premature_end;
  int pos = 0;
  if (peek(card, pos) == ')') {
    card.k = pos;
    warn_trailing_text(card, units.terse);
    return ParserStatus::ok;
  }
  for (;;) {
    const int name_pos = card.k;
    // matchp gives a 1-based parameter number, 0 for ALL and a negative number for an unknown
    // name. ALL cannot be given a value, so 0 is refused here, unlike in itcard.
    const int i = matchp(card.view(), card.k, vectors.names);
    if (i <= 0) {
      card.k = name_pos;
      return ParserStatus::illegal_name;
    }
    if (peek(card, pos) != '=') {
      return syntax_error(card, pos, units.terse, "\"=\" EXPECTED AFTER PARAMETER NAME");
    }
    card.k = pos + 1;
    const Scanned<double> value = xno(card.view(), card.k);
    if (!value.ok()) {
      peek(card, pos);
      return syntax_error(card, pos, units.terse, "NUMERIC VALUE EXPECTED AFTER \"=\"");
    }
    // A parameter named twice keeps the last value.
    vectors.xall[static_cast<std::size_t>(i - 1)] = value.value;
    // Parameters numbered above kMaxCardParameters still get their value but are not marked as
    // named.
    if (vectors.pa_card && static_cast<std::size_t>(i) <= kMaxCardParameters)
      vectors.pa_card->named[static_cast<std::size_t>(i - 1)] = true;
    const char separator = peek(card, pos);
    if (separator == ')') {
      card.k = pos;
      warn_trailing_text(card, units.terse);
      return ParserStatus::ok;
    }
    if (separator != ',') return syntax_error(card, pos, units.terse, "\")\" OR \",\" EXPECTED");
    card.k = pos + 1;
    if (!to_next_item(card, units)) return ParserStatus::premature_end;
  }
}

ParserStatus itcard(AnalysisCard& card,
                    const AnalysisUnits& units,
                    const AnalysisVectors& vectors,
                    AnalysisOptions& options) {
  constexpr std::string_view kAllEquated = "PARAMETER \"ALL\" CANNOT BE EQUATED";
  // Parameter numbers start at 1, so 0 can stand for no chain.
  int target = 0;  // the first name of the chain of equalities in progress
  bool all_seen = false;
  if (!open_list(card, units.terse, "\"(\" EXPECTED AFTER \"IT\""))
    return ParserStatus::syntax_error;
  if (!to_next_item(card, units)) return ParserStatus::premature_end;
  int pos = 0;
  if (peek(card, pos) == ')') {
    card.k = pos;
  } else {
    // In "A=B=C,D", A is estimated and becomes the target, B and then C are made equal to A, and
    // the comma clears the target so that D is estimated on its own.
    for (;;) {
      const int name_pos = card.k;
      const int i = matchp(card.view(), card.k, vectors.names);
      if (i < 0) {
        card.k = name_pos;
        return ParserStatus::illegal_name;
      }
      if (i == 0) {
        // ALL changes no parameter here; it is only reported as all_named for the caller to act
        // on. This test catches "A=ALL", and the one at the "=" below catches "ALL=A".
        all_seen = true;
        if (target != 0) return syntax_error(card, name_pos, units.terse, kAllEquated);
      } else if (target == 0) {
        estimate_parameter(vectors.itp, vectors.xall, i);
      } else {
        make_equal(vectors.itp, vectors.xall, target, i);
      }
      const char separator = peek(card, pos);
      if (separator == ')') {
        card.k = pos;
        break;
      }
      if (separator == ',') {
        target = 0;
      } else if (separator == '=') {
        if (i == 0) return syntax_error(card, name_pos, units.terse, kAllEquated);
        // Later names in the chain do not replace the target, so each is tied to the first name
        // and not to its neighbour.
        if (target == 0) target = i;
      } else {
        return syntax_error(card, pos, units.terse, "\")\" \",\" OR \"=\" EXPECTED");
      }
      card.k = pos + 1;
      if (!to_next_item(card, units)) return ParserStatus::premature_end;
    }
  }
  // Runs with the cursor on the closing ")", for an empty list as well, so "IT ( ) (H=0.1)" still
  // sets options.
  const ParserStatus options_status = it2crd(card, units.terse, options);
  if (options_status != ParserStatus::ok) return options_status;
  warn_trailing_text(card, units.terse);
  return all_seen ? ParserStatus::all_named : ParserStatus::ok;
}

AnalysisRead rdpait(const AnalysisUnits& units,
                    const AnalysisVectors& vectors,
                    AnalysisOptions& options) {
  // Clears what an earlier analysis left, so that read stays false when this one has no PA card.
  if (vectors.pa_card) *vectors.pa_card = {};
  AnalysisCard card;
  // Only here is the end of the file a normal result, meaning no further analysis; once a card has
  // been read, a missing one is fatal.
  if (!read_card(card, units, true)) return AnalysisRead::none;
  skip_comments(card, units);
  if (keyword(card) == "PA") {
    check(pacard(card, units, vectors), card, units.terse);
    // pacard leaves the cursor on the last card of its list, so the card after it must be fetched
    // before the keyword is tested.
    if (!read_card(card, units, false)) stop_job(units.terse, "ERROR: PREMATURE EOF IN JOB FILE");
    skip_comments(card, units);
  }
  if (keyword(card) == "PA") {
    // The cursor is still on the keyword, so the caret points at the second "PA".
    syntax_error(card, card.k, units.terse, "MULTIPLE \"PA\" CARDS BEFORE \"IT\" CARD");
    stop_at_card(card, units.terse, "ERROR: SYNTAX ERROR IN CARD");
  }
  if (keyword(card) != "IT") {
    syntax_error(card, card.k, units.terse, "EXPECTED \"CC\" \"PA\" OR \"IT\"");
    stop_at_card(card, units.terse, "ERROR: SYNTAX ERROR IN CARD");
  }
  const ParserStatus status = itcard(card, units, vectors, options);
  // After this only ok and all_named are left, which is why two results are enough below.
  check(status, card, units.terse);
  return status == ParserStatus::all_named ? AnalysisRead::analysis_with_all
                                           : AnalysisRead::analysis;
}

}  // namespace loomkin::input

using namespace loomkin;

extern "C" {

// h, tol and trupb come in this order here, but as h, trupb, tol in itcard_ and it2crd_. All are
// double pointers, so the compiler would not notice a swap in a call.
void rdpait_(const int32_t* nall,
             const loomkin_char* pnames,
             const double* pdef,
             double* xall,
             int32_t* itp,
             const int32_t* ujob,
             const int32_t* uterse,
             double* h,
             double* tol,
             double* trupb,
             int32_t* inlc,
             int32_t* ivar,
             int32_t* iverb,
             int32_t* ierr) {
  // The temporary ExportedVectors lives until the end of the full call expression, so what get()
  // returns must not be kept beyond it.
  host::exported([&] {
    const input::ExportedOptions args{h, tol, trupb, inlc, ivar, iverb};
    input::AnalysisOptions options = args.load();
    *ierr = static_cast<int32_t>(input::rdpait(
        {*ujob, *uterse}, input::ExportedVectors(*nall, pnames, pdef, xall, itp).get(), options));
    args.store(options);
  });
}

void pacard_(loomkin_char* card,
             int32_t* k,
             int32_t* l,
             const int32_t* nall,
             const loomkin_char* pnames,
             const double* pdef,
             double* xall,
             const int32_t* ujob,
             const int32_t* uterse,
             int32_t* ierr) {
  // itp is null because pacard never touches it.
  host::exported([&] {
    input::AnalysisCard c = input::exported_card(card, *k, *l);
    *ierr = static_cast<int32_t>(input::pacard(
        c, {*ujob, *uterse}, input::ExportedVectors(*nall, pnames, pdef, xall, nullptr).get()));
    // A list may run on to further cards, so the text and length are handed back along with the
    // cursor, and the caller sees the card on which parsing ended.
    input::store_card(c, card, k, l);
  });
}

void itcard_(loomkin_char* card,
             int32_t* k,
             int32_t* l,
             const int32_t* nall,
             const loomkin_char* pnames,
             double* xall,
             int32_t* itp,
             const int32_t* ujob,
             const int32_t* uterse,
             double* h,
             double* trupb,
             double* tol,
             int32_t* inlc,
             int32_t* ivar,
             int32_t* iverb,
             int32_t* ierr) {
  // pdef is null because itcard reads no defaults.
  host::exported([&] {
    const input::ExportedOptions args{h, tol, trupb, inlc, ivar, iverb};
    input::AnalysisOptions options = args.load();
    input::AnalysisCard c = input::exported_card(card, *k, *l);
    *ierr = static_cast<int32_t>(
        input::itcard(c, {*ujob, *uterse},
                      input::ExportedVectors(*nall, pnames, nullptr, xall, itp).get(), options));
    // Stored whatever the status, so options set before a fault reach the caller together with the
    // error code.
    args.store(options);
    input::store_card(c, card, k, l);
  });
}

// The card and its length are const here: it2crd stays on the one card and moves only the cursor,
// so k alone is written back.
void it2crd_(const loomkin_char* card,
             int32_t* k,
             const int32_t* l,
             const int32_t* uterse,
             double* h,
             double* trupb,
             double* tol,
             int32_t* inlc,
             int32_t* ivar,
             int32_t* iverb,
             int32_t* ierr) {
  host::exported([&] {
    const input::ExportedOptions args{h, tol, trupb, inlc, ivar, iverb};
    input::AnalysisOptions options = args.load();
    input::AnalysisCard c = input::exported_card(card, *k, *l);
    *ierr = static_cast<int32_t>(input::it2crd(c, *uterse, options));
    args.store(options);
    *k = c.k;
  });
}

}  // extern "C"
