/*
 * Checks the scanning of job cards: finding text, numbers, parentheses and parameter names from a
 * column k, marking an error column and reading the next card. Columns count from 1. The number
 * and name scanners take k by reference, so a success moves it on for the next scan and a failure
 * leaves it where it was. The card reader and the error marker work on numbered units, so their
 * tests go through scratch files and compare the lines read back. The last test covers the
 * exported forms, which take pointers and report failure in an integer code.
 */
#include "input/card_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "support/test_support.h"

namespace loomkin::input {
namespace {

constexpr int kIn = 41;
constexpr int kOut = 42;

// A result of nullopt covers both a rest of blanks and a k outside the text; lenstr gives the
// column of the last nonblank, so leading blanks count.
TEST(CardScan, NspaceAndLenstr) {
  EXPECT_EQ(nspace("   AB", 1), 4);
  EXPECT_EQ(nspace("   AB", 5), 5);
  EXPECT_EQ(nspace("AB   ", 3), std::nullopt);
  EXPECT_EQ(nspace("AB", 0), std::nullopt);
  EXPECT_EQ(nspace("AB", 3), std::nullopt);
  EXPECT_EQ(nspace("\tA", 1), 1);  // only the space is blank
  EXPECT_EQ(lenstr("  AB  "), 4);
  EXPECT_EQ(lenstr("    "), 0);
  EXPECT_EQ(lenstr(""), 0);
}

TEST(CardScan, LookAheadTreatsPositionsBeyondTheCardAsBlanks) {
  EXPECT_TRUE(looking_at("  <EOF>", 3, "<EOF>"));
  EXPECT_FALSE(looking_at("  <EO", 3, "<EOF>"));
  // The pattern's two trailing blanks match columns 3 and 4, which lie past the end of the text.
  EXPECT_TRUE(looking_at("FM", 1, "FM  "));
  EXPECT_EQ(char_at("AB", 3), ' ');
  EXPECT_EQ(char_at("AB", 0), ' ');
}

// On success k_after is the column just past the number: "  42 " has its digits in columns 3 and
// 4, so k ends at 5. On failure it equals k, even where leading blanks were passed over.
struct NumberCase {
  std::string text;
  int k;
  double value;
  NumberStatus status;
  int k_after;
};

// A rest of blanks has its own status, while a k outside the text counts as no number. A plus sign
// is refused, and a value beyond 32 bits is refused whole, not cut short or wrapped.
TEST(CardScan, IxnoReadsSignedIntegers) {
  const std::vector<NumberCase> cases = {
      {"-007X", 1, -7, NumberStatus::ok, 5},
      {"  42 ", 1, 42, NumberStatus::ok, 5},
      {"+5", 1, 0, NumberStatus::no_number, 1},
      {"-", 1, 0, NumberStatus::no_number, 1},
      {"   ", 1, 0, NumberStatus::blank_rest, 1},
      {"12", 3, 0, NumberStatus::no_number, 3},
      {"12", 0, 0, NumberStatus::no_number, 0},
      {"2147483647", 1, 2147483647, NumberStatus::ok, 11},
      {"-2147483648", 1, -2147483648.0, NumberStatus::ok, 12},
      {"2147483648", 1, 0, NumberStatus::no_number, 1},
      {"-2147483649", 1, 0, NumberStatus::no_number, 1},
      {"99999999999", 1, 0, NumberStatus::no_number, 1},  // beyond 32 bits: refused
  };
  for (const auto& c : cases) {
    int k = c.k;
    auto scanned = ixno(c.text, k);
    EXPECT_EQ(scanned.value, c.value) << c.text;
    EXPECT_EQ(scanned.status, c.status) << c.text;
    EXPECT_EQ(k, c.k_after) << c.text;
  }
}

// The scan stops at the E of "1.5E3" and returns 1.5 with k = 4, but a second decimal point
// refuses the whole number. Eleven digits are accepted here, though ixno refuses them.
TEST(CardScan, XnoReadsDecimalNumbersWithoutExponent) {
  const std::vector<NumberCase> cases = {
      {"  -12.5,", 1, -12.5, NumberStatus::ok, 8},
      {"1.5E3", 1, 1.5, NumberStatus::ok, 4},
      {"7", 1, 7.0, NumberStatus::ok, 2},
      {"x 0.125)", 2, 0.125, NumberStatus::ok, 8},
      {"12345678901", 1, 12345678901.0, NumberStatus::ok, 12},  // a width of two digits
      {"-", 1, 0, NumberStatus::no_number, 1},
      {"-,", 1, 0, NumberStatus::no_number, 1},
      {"+1", 1, 0, NumberStatus::no_number, 1},
      {"1.2.3", 1, 0, NumberStatus::no_number, 1},
      {"    ", 1, 0, NumberStatus::blank_rest, 1},
      {"5", 2, 0, NumberStatus::no_number, 2},
  };
  for (const auto& c : cases) {
    int k = c.k;
    auto scanned = xno(c.text, k);
    EXPECT_DOUBLE_EQ(scanned.value, c.value) << c.text;
    EXPECT_EQ(scanned.status, c.status) << c.text;
    EXPECT_EQ(k, c.k_after) << c.text;
  }
}

// The group must be the first nonblank at or after k, so "  X(A)" fails. Nested pairs are counted:
// in the first text the parenthesis at column 11 closes the inner one and column 12 the outer.
TEST(CardScan, ParFindsTheMatchingParenthesis) {
  auto group = par("  (F8.2,(A))  X", 1);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->open, 3);
  EXPECT_EQ(group->close, 12);
  EXPECT_FALSE(par("  X(A)", 1));
  EXPECT_FALSE(par("((A)", 1));
  EXPECT_FALSE(par("(A)", 4));
  EXPECT_EQ(par("(')')", 1)->close, 3);  // quotes are not special
  EXPECT_FALSE(par("('(')", 1));
}

TEST(CardScan, IstrcComparesWithoutTrailingBlanks) {
  EXPECT_EQ(istrc("AB  ", "AB"), 0);
  EXPECT_EQ(istrc("AB", "AC"), -1);
  EXPECT_EQ(istrc("AC", "AB"), 1);
  EXPECT_EQ(istrc("A", "AB"), -1);
  EXPECT_EQ(istrc("   ", ""), 0);
  EXPECT_EQ(istrc("A\t", "A"), -1);  // a tab sorts before the padding blank
}

// The result is the name's place in the list, counted from 1. "R13" does not match "R1" because
// another name character follows, and lower-case "all" is not the keyword. After a name that ends
// the text, k stays on its last character: 2 for "R1", not 3.
TEST(CardScan, MatchpFindsParameterNames) {
  const std::vector<std::string_view> names = {"MF ", "R12", "R1 "};
  struct Case {
    std::string text;
    int k;
    int found;
    int k_after;
  };
  const std::vector<Case> cases = {
      {"R12=0.5", 1, 2, 4},    {"all", 1, kNoMatch, 1}, {"ALL)", 1, kMatchAll, 4},
      {"(R1,MF)", 2, 3, 4},    {"(R1,MF)", 5, 1, 7},    {"R1", 1, 3, 2},  // the name ends the text
      {"R13", 1, kNoMatch, 1}, {"=R1", 1, kNoMatch, 1}, {"R1", 3, kNoMatch, 3},
  };
  for (const auto& c : cases) {
    int k = c.k;
    EXPECT_EQ(matchp(c.text, k, names), c.found) << c.text;
    EXPECT_EQ(k, c.k_after) << c.text;
  }
}

// Returns what errloc wrote for one card; an empty result means that it wrote nothing.
std::vector<std::string> errloc_lines(const std::string& card, int k) {
  auto file = test::scratch_dir() / "errloc.txt";
  io::open(kOut, file.string(), io::OpenStatus::unknown);
  errloc(kOut, card, k);
  io::close(kOut);
  return test::read_lines(file);
}

TEST(CardScan, ErrlocPutsTheCaretUnderTheColumn) {
  auto lines = errloc_lines("FM (F6.0) ID", 5);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " FM (F6.0) ID");
  EXPECT_EQ(lines[1], "     ^");
  // The echoed card starts with one blank, so card column k sits at string index k, in both lines.
  EXPECT_EQ(lines[0][5], 'F');

  std::string card(256, ' ');
  // Digits that follow the column number make a window shifted by one column visible.
  for (int i = 0; i < 256; ++i) card[i] = static_cast<char>('0' + i % 10);
  lines = errloc_lines(card, 100);  // a window of columns 50 to 129
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " " + card.substr(49, 80));
  EXPECT_EQ(lines[1].find('^'), 51u);  // output column 52
  EXPECT_EQ(lines[0][51], card[99]);

  // Column 250 would ask for columns 200 to 279; the card stops at 256, so the window is shorter
  // and the caret keeps its place.
  lines = errloc_lines(card, 250);  // the window ends at the end of the card
  EXPECT_EQ(lines[0], " " + card.substr(199));
  EXPECT_EQ(lines[0][51], card[249]);

  // A column outside the card, on either side, writes neither line.
  EXPECT_TRUE(errloc_lines("ABC", 4).empty());
  EXPECT_TRUE(errloc_lines("ABC", 0).empty());
}

TEST(CardScan, GetrecSkipsBlankLinesAndStopsAtTheEndCard) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", "\n   \n  IT (ALL)\n\n\nPA (MF=1)  \n  <EOF>  \n <EOF> x\n");
  io::open(kIn, (dir / "job.txt").string(), io::OpenStatus::old_file);
  io::open(kOut, (dir / "out.txt").string(), io::OpenStatus::unknown);
  std::array<char, kAnalysisCardWidth> card;

  CardRead read = getrec(kIn, kOut, false, card);
  EXPECT_EQ(read.status, CardStatus::card);
  // k and l are the columns of the first and last nonblank, 3 and 10 here; the buffer behind the
  // text is filled with blanks.
  EXPECT_EQ(read.k, 3);
  EXPECT_EQ(read.l, 10);
  EXPECT_EQ(std::string(card.data(), 12), "  IT (ALL)  ");
  read = getrec(kIn, kOut, false, card);
  EXPECT_EQ(read.status, CardStatus::card);
  EXPECT_EQ(read.k, 1);
  EXPECT_EQ(read.l, 9);
  // Blanks around the end card do not matter, and it is not echoed to the output.
  EXPECT_EQ(getrec(kIn, kOut, false, card).status, CardStatus::end_of_section);
  // Text after <EOF> makes it an ordinary card here.
  read = getrec(kIn, kOut, false, card);
  EXPECT_EQ(read.status, CardStatus::card);
  EXPECT_EQ(getrec(kIn, kOut, false, card).status, CardStatus::end_of_file);
  io::close(kIn);
  io::close(kOut);

  // Two blank lines before each card were echoed as empty records.
  const std::vector<std::string> expected = {"", "",           "   IT (ALL)", "",
                                             "", " PA (MF=1)", "  <EOF> x"};
  EXPECT_EQ(test::read_lines(dir / "out.txt"), expected);
}

TEST(CardScan, GetrecStartsAnAnalysisOnANewPage) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", "\n\nIT (ALL)\n");
  io::open(kIn, (dir / "job.txt").string(), io::OpenStatus::old_file);
  io::open(kOut, (dir / "out.txt").string(), io::OpenStatus::unknown);
  std::array<char, kAnalysisCardWidth> card;
  EXPECT_EQ(getrec(kIn, kOut, true, card).status, CardStatus::card);
  io::close(kIn);
  io::close(kOut);
  // The page header, then the card: the blank lines are not echoed.
  io::open(kOut, (dir / "header.txt").string(), io::OpenStatus::unknown);
  // The expected header is produced by the same routine, so the test need not know how many lines
  // it has; one line more leaves room for the card alone.
  io::eject(kOut);
  io::close(kOut);
  auto lines = test::read_lines(dir / "out.txt");
  ASSERT_EQ(lines.size(), test::read_lines(dir / "header.txt").size() + 1);
  EXPECT_EQ(lines.back(), " IT (ALL)");
}

TEST(CardScan, ExportedRoutinesTakeTerminatedTexts) {
  int32_t k = 1, ierr = 0;
  EXPECT_DOUBLE_EQ(xno_("  -12.5,", &k, &ierr), -12.5);
  EXPECT_EQ(k, 8);
  EXPECT_EQ(ierr, 0);
  k = 1;
  EXPECT_EQ(ixno_("   ", &k, &ierr), 0);
  // The codes seen here are 0 for success, -2 for a rest of blanks and -1 for other failures.
  EXPECT_EQ(ierr, -2);
  k = 4;
  EXPECT_EQ(nspace_("AB  ", &k, &ierr), 4);
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(lenstr_("AB  "), 2);
  int32_t open = 0, close = 0;
  k = 1;
  par_(" (A(B)", &k, &open, &close, &ierr);
  EXPECT_EQ(ierr, -1);
  // An unmatched group still reports its opening column, with 0 for the close.
  EXPECT_EQ(open, 2);
  EXPECT_EQ(close, 0);
  EXPECT_EQ(istrc_("B", "A  "), 1);
  // The names are packed without separators, three characters each and padded with blanks; npar
  // gives their number.
  const char names[] = "MF R12R1 ";
  int32_t npar = 3;
  k = 2;
  EXPECT_EQ(matchp_("(R1 ", &k, &npar, names), 3);
  EXPECT_EQ(k, 4);
}

}  // namespace
}  // namespace loomkin::input
