/*
 * Checks fmcard, which takes the text of an FM card after its keyword, enters the variable names
 * in the global table and derives a format and type for each field. Most tests go through
 * run_fmcard, which clears the table, runs one card and reads back the two reports. Faulty cards
 * are checked by message and caret column, valid ones by the field table, the derived formats and
 * the reading of a record. The last two tests call fmcard and its exported form directly, to check
 * an occupied table and the status value.
 */
#include "input/fm_card.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/stop.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "support/test_support.h"

namespace loomkin::input {
namespace {

constexpr int kTerse = 52;
constexpr int kProlix = 53;

struct CardRun {
  bool accepted = false;
  std::vector<std::string> terse;
  std::vector<std::string> prolix;
};

// Runs fmcard on `text` against an empty table.
CardRun run_fmcard(const std::string& text) {
  // The table and field_ are global, so names left by an earlier card would otherwise count
  // against this one, for instance as repeated names.
  initfm();
  free_slots();
  auto dir = test::scratch_dir();
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  io::open(kProlix, (dir / "prolix.txt").string(), io::OpenStatus::unknown);
  CardRun run;
  run.accepted = fmcard(text, kTerse, kProlix);
  // The units are closed before the files behind them are read back as lines.
  io::close(kTerse);
  io::close(kProlix);
  run.terse = test::read_lines(dir / "terse.txt");
  run.prolix = test::read_lines(dir / "prolix.txt");
  return run;
}

// The card position the caret of a rejection points at: the caret line shows
// either the card's first 80 columns (caret under column k) or a window of the
// card whose 51st character is column k.
int caret_position(const std::string& text, const std::string& echo, const std::string& caret) {
  // The report puts one blank before the card, so the 0-based index in the caret line equals the
  // 1-based card column. A missing caret gives npos, which fails the bound below and then the
  // check for 51.
  const std::size_t at = caret.find('^');
  if (echo == " " + text.substr(0, 80) && at <= 80) return static_cast<int>(at);
  EXPECT_EQ(at, 51u);
  // The window's leading blank is dropped before the search. Its 51st character is at offset
  // window + 50 of the card, which is column window + 51: a window at offset 111 gives column 162.
  const std::size_t window = text.find(echo.substr(1));
  return window == std::string::npos ? -1 : static_cast<int>(window) + 51;
}

// The names VA, VB and so on have equal length and differ, so none repeats or begins with another,
// and a card built from them fails on its counts alone. Counts above 26 would run past the letter
// Z.
std::string names(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += std::string(" V") + static_cast<char>('A' + i);
  return list;
}

struct Rejected {
  std::string text;
  std::string message;
  // A 1-based column of the text given to fmcard, which starts after the keyword.
  int position;
};

TEST(FmCard, RejectsFaultyCardsWithTheCaretUnderTheFault) {
  // The parenthesis opens in column 2, so 160 characters of format end in column 161 and the
  // expected caret column, 162, holds the first one too many. The 53 skips add length without
  // adding data fields, which keeps the limit of 20 fields out of play.
  const std::string long_format = " (" + [] {
    std::string items;
    for (int i = 0; i < 53; ++i) items += "1X,";
    return items;
  }() + "F1.0) A";  // 165 characters from "(" to ")"
  // Some columns worked out: with 21 names, the format fills columns 1 to 9, twenty names of three
  // characters reach column 69, and the 21st starts in 71. In "(19F1.0,2I1)" the fields reach 19 +
  // 2 = 21 at the second item, in column 10. When the list and the format disagree, the caret
  // stands under the closing parenthesis. "(I 00000003)" is refused for the format derived from
  // it, since an integer field is given an F format with ".0" added, here 14 characters long.
  const std::vector<Rejected> cases = {
      {"T (F6.0) ID", "** ERROR IN \"FM\" CARD **", 1},
      {" F6.0) ID", "** ERROR IN \"FM\" CARD **", 1},
      {" (F6.0 ID", "** ERROR IN \"FM\" CARD **", 1},
      {" (F6.0) id", "** ILLEGAL VARIABLE NAME **", 9},
      {" (F6.0) 1D", "** ILLEGAL VARIABLE NAME **", 9},
      {" (F6.0,F2.0) ID,PO", "** ILLEGAL DELIMITER BETWEEN VARIABLE NAMES **", 16},
      {" (F6.0,F2.0) ID PO1 (X)", "** ILLEGAL DELIMITER BETWEEN VARIABLE NAMES **", 21},
      {" (A8) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F25.2) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F8) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F8.) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F8.2.1) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F-8.2) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F.5) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (E10.3) ID", "** ILLEGAL FORMAT SPECIFICATION **", 3},
      {" (I0) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (I21) ID", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (F4.1,A) A B", "** ILLEGAL FORMAT SPECIFICATION **", 9},
      {" (F4.1 F4.1) A B", "** ILLEGAL FORMAT SPECIFICATION **", 8},
      {" (F4.1,(A2)) A B", "** ILLEGAL FORMAT SPECIFICATION **", 8},
      {" (F4.1,'X') A", "** ILLEGAL FORMAT SPECIFICATION **", 8},
      {" (F4.1,) A", "** ILLEGAL FORMAT SPECIFICATION **", 8},
      {" (F4.1,I2.1) A B", "** ILLEGAL FORMAT SPECIFICATION **", 10},
      {" (0F4.1) A", "** ILLEGAL FORMAT SPECIFICATION **", 3},
      {" (-2F4.1) A", "** ILLEGAL FORMAT SPECIFICATION **", 3},
      {" (2T5,F4.1) A", "** ILLEGAL FORMAT SPECIFICATION **", 3},
      {" (T0,F4.1) A", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      {" (T,F4.1) A", "** ILLEGAL FORMAT SPECIFICATION **", 4},
      // Items the record layer would refuse, or read as something else.
      {" (F4.1,2/,F4.1) A B", R"~(** "/" TAKES NO REPEAT COUNT **)~", 8},
      {" (F4.1,-5X) A", "** A SKIP nX NEEDS n FROM 1 TO 99999 **", 8},
      {" (F4.1,100000X) A", "** A SKIP nX NEEDS n FROM 1 TO 99999 **", 8},
      {" (F4.1,2147483647X) A", "** A SKIP nX NEEDS n FROM 1 TO 99999 **", 8},
      {" (T1000000,F4.1) A", "** A TAB Tn NEEDS n FROM 1 TO 99999 **", 4},
      {" (T-2,F4.1) A", "** A TAB Tn NEEDS n FROM 1 TO 99999 **", 4},
      {" (F6.0) ID PO", "** VARIABLE LIST DOES NOT AGREE WITH FORMAT **", 7},
      {" (F6.0)", "** VARIABLE LIST DOES NOT AGREE WITH FORMAT **", 7},
      {" (2X) ID", "** VARIABLE LIST DOES NOT AGREE WITH FORMAT **", 5},
      // The limits of the table.
      {" (F6.0,F6.0) ID ID", "** VARIABLE NAME ID REPEATED **", 17},
      {" (F6.0,F6.0) ID IDX", "** VARIABLE NAME IDX BEGINS WITH EARLIER NAME ID **", 17},
      {" (F6.0,F6.0) AGE AGE2", "** VARIABLE NAME AGE2 BEGINS WITH EARLIER NAME AGE **", 18},
      {" (F8.2) ABCDEFGHIJKLM", "** VARIABLE NAME LONGER THAN 12 CHARACTERS **", 9},
      {" (21F1.0)" + names(21), "** MORE THAN 20 VARIABLE NAMES **", 71},
      {" (21F1.0)" + names(20), "** MORE THAN 20 DATA FIELDS IN FORMAT **", 3},
      {" (2147483647F1.0) A", "** MORE THAN 20 DATA FIELDS IN FORMAT **", 3},
      {" (19F1.0,2I1)" + names(20), "** MORE THAN 20 DATA FIELDS IN FORMAT **", 10},
      {" (F8.123456789) A", "** FIELD FORMAT (F8.123456789) LONGER THAN 12 CHARACTERS **", 3},
      {" (I 00000003) A", "** FIELD FORMAT (F 00000003.0) LONGER THAN 12 CHARACTERS **", 3},
      {long_format, "** FORMAT LONGER THAN 160 CHARACTERS **", 162},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CardRun run = run_fmcard(c.text);
    EXPECT_FALSE(run.accepted);
    EXPECT_TRUE(run.prolix.empty());
    // A rejection is five lines: message, echoed card, caret and two lines of syntax help. The
    // assertion must end the case on any other number, because the lines are indexed below.
    ASSERT_EQ(run.terse.size(), 5u);
    EXPECT_EQ(run.terse[0], " " + c.message);
    EXPECT_EQ(caret_position(c.text, run.terse[1], run.terse[2]), c.position);
    EXPECT_EQ(run.terse[3], " FORMAT IS:");
    EXPECT_EQ(run.terse[4], "   FM (FORTRAN FORMAT) LIST OF VARIABLE NAMES");
    // Nothing beyond the table: the names entered stay within their slots.
    EXPECT_LE(field_.nvar, kSlots);
  }
}

// Names are entered while the list is read and are not taken back. The comma after PO is the
// fault, so ID and PO hold slots 1 and 2. The index of ftype is 0-based, so ftype[2] belongs to
// the third variable, which was never reached.
TEST(FmCard, NamesEnteredBeforeAFaultStay) {
  CardRun run = run_fmcard(" (F6.0,F2.0) ID PO,PH");
  EXPECT_FALSE(run.accepted);
  EXPECT_EQ(table_slots().name(1), "ID");
  EXPECT_EQ(table_slots().name(2), "PO");
  EXPECT_EQ(field_.ftype[2], 0);
}

TEST(FmCard, WritesTheFieldTableOfAValidCard) {
  CardRun run = run_fmcard(" (F6.0,1X,I1,2X,F6.2,F8.2) ID PO PH IN");
  ASSERT_TRUE(run.accepted);
  EXPECT_TRUE(run.terse.empty());
  // The blank-check format reads each field as text of the same width, with blanks in place of the
  // decimals: F6.2 becomes "A6  ", so the format keeps its length. The integer field I1 is listed
  // with the format (F1.0) but keeps type 3.
  const std::vector<std::string> expected = {
      "                     INPUT FORMAT:       (F6.0,1X,I1,2X,F6.2,F8.2)",
      "                     BLANK-CHECK FORMAT: (A6  ,1X,A1,2X,A6  ,A8  )",
      "",
      "                     FIELD FORMATS AND TYPES:",
      "",
      "                     VARIABLE NAME     FORMAT    TYPE (1=CHAR 2=REAL 3=INT)",
      "                         ID            (F6.0)         2",
      "                         PO            (F1.0)         3",
      "                         PH            (F6.2)         2",
      "                         IN            (F8.2)         2",
  };
  EXPECT_EQ(run.prolix, expected);
  EXPECT_EQ(field_.nvar, 4);
  // The derived format takes 25 characters; the remaining 135 of the 160 must be blank.
  EXPECT_EQ(std::string(input_format().data(), 26), "(A6  ,1X,A1,2X,A6  ,A8  ) ");
  EXPECT_EQ(std::string(input_format().data() + 25, 135), std::string(135, ' '));
}

TEST(FmCard, DerivesFormatsForEveryAcceptedItem) {
  // A repeat count yields one field for each repetition, so 3 + 1 + 2 + 1 = 7 fields need seven
  // names. Blanks inside an item are kept, as in "F 8.2", and T99999 and 99999X stand at the upper
  // limit of 99999.
  CardRun run = run_fmcard("(3F4.1, I3,2A3,2X,T30,/,F 8.2,T99999,99999X) A B C D E F G");
  ASSERT_TRUE(run.accepted) << (run.terse.empty() ? "" : run.terse[0]);
  EXPECT_EQ(field_.nvar, 7);
  EXPECT_EQ(std::string(input_format().data(), 46),
            "(3A4  , A3,2A3,2X,T30,/,A 8  ,T99999,99999X)  ");
  const std::vector<std::string> formats = {"(F4.1)", "(F4.1)", "(F4.1)", "(F3.0)",
                                            "(A3)",   "(A3)",   "(F 8.2)"};
  const std::vector<int> types = {2, 2, 2, 3, 1, 1, 2};
  // Slots count from 1 in field_format, while ftype and the expected lists count from 0.
  for (int j = 1; j <= 7; ++j) {
    EXPECT_EQ(std::string(field_format(j).data(), 12),
              formats[j - 1] + std::string(12 - formats[j - 1].size(), ' '));
    EXPECT_EQ(field_.ftype[j - 1], types[j - 1]);
  }
  // Six heading lines and one line for each of the seven fields.
  ASSERT_EQ(run.prolix.size(), 13u);
  EXPECT_EQ(run.prolix[12], "                         G             (F 8.2)        2");
}

// With no data field, an empty name list agrees with the format, and the report holds just its six
// heading lines.
TEST(FmCard, AcceptsAFormatOfSkipsWithoutNames) {
  CardRun run = run_fmcard(" (10X)");
  ASSERT_TRUE(run.accepted);
  EXPECT_EQ(field_.nvar, 0);
  EXPECT_EQ(run.prolix.size(), 6u);
}

TEST(FmCard, DerivedFormatsReadARecord) {
  CardRun run = run_fmcard(" (F6.0,1X,I1,2X,F6.2,F8.1,A3) ID PO PH IN SX");
  ASSERT_TRUE(run.accepted);
  const std::string record = "  1001 3   12.34    5678M  ";
  const std::string_view blank_check(input_format().data(), kInputFormatWidth);
  // Reading takes two steps: the blank-check format cuts the record into texts, then the loop
  // converts each numeric text with its own field format.
  ASSERT_EQ(io::read_internal(record, blank_check, io::CharField(field_text(1)),
                              io::CharField(field_text(2)), io::CharField(field_text(3)),
                              io::CharField(field_text(4)), io::CharField(field_text(5))),
            io::ReadOutcome::record);
  // "    5678" has no decimal point, so F8.1 takes its last digit as a decimal and gives 567.8.
  // The point written in " 12.34" stands as it is.
  const std::vector<double> expected = {1001.0, 3.0, 12.34, 567.8};
  for (int j = 1; j <= 4; ++j) {
    double value = 0.0;
    const std::string_view text(field_text(j).data(), kFieldTextWidth);
    const std::string_view format(field_format(j).data(), kFieldFormatWidth);
    ASSERT_EQ(io::read_internal(text, format, value), io::ReadOutcome::record) << j;
    EXPECT_DOUBLE_EQ(value, expected[j - 1]) << j;
  }
  EXPECT_EQ(std::string(field_text(5).data(), 4), "M   ");
}

TEST(FmCard, ANameInASlotTakenBeforeTheCardStopsTheRun) {
  initfm();
  free_slots();
  int k = 1;
  // TOTAL takes slot 1, so ID lands in slot 2 where the card's first field expects slot 1. That
  // mismatch stops the run instead of rejecting the card, and the report line ends with the 2.
  ASSERT_EQ(makvar("TOTAL", k, Lookup::find_or_create, table_slots()), 1);
  auto dir = test::scratch_dir();
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  try {
    fmcard(" (F4.0) ID", kTerse, kTerse);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_STREQ(stop.what(), "INTERNAL ERROR IN FMCARD: VAR. TABLE NOT INITIALIZED");
  }
  io::close(kTerse);
  auto lines = test::read_lines(dir / "terse.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR : VAR"), std::string::npos);
  EXPECT_NE(lines[0].find(" .NE. TABLE ENTRY"), std::string::npos);
  EXPECT_EQ(lines[0].back(), '2');
}

TEST(FmCard, ExportedRoutineReportsItsStatus) {
  initfm();
  free_slots();
  auto dir = test::scratch_dir();
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  // The status starts at 5, which neither outcome gives, so the 0 below must come from the call.
  int32_t terse = kTerse, ierr = 5;
  fmcard_(" (F4.0) ID", &terse, &terse, &ierr);
  EXPECT_EQ(ierr, 0);
  free_slots();
  fmcard_(" (F4) ID", &terse, &terse, &ierr);
  EXPECT_EQ(ierr, -1);
  io::close(kTerse);
}

}  // namespace
}  // namespace loomkin::input
