/*
 * Checks the reading of a job's description section: read_description echoes the cards up to the
 * <EOF> card, hands FM and TX cards on to their checkers and carries on after a faulty one, and
 * loomin goes on to the data file if the section is accepted. The ReadDescription tests use
 * read_section, which resets the global table and transformation state, runs one job text and
 * collects the result, reason and reports. The Loomin tests open the units themselves, and the
 * last one runs the command-line program to check its console message and exit status.
 */
#include "input/job_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/stop.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "loomkin/input.h"
#include "support/test_support.h"
#include "transform/eval.h"

namespace loomkin::input {
namespace {

constexpr int kJob = 50;
constexpr int kData = 51;
constexpr int kTerse = 52;
constexpr int kProlix = 53;

struct SectionRun {
  bool accepted = false;
  std::string reason;
  std::vector<std::string> terse;
  std::vector<std::string> prolix;
};

SectionRun read_section(const std::string& job) {
  // Names and TX statements from an earlier job live in global state and would otherwise carry
  // over into this section.
  initfm();
  transform::reset_job_state();
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", job);
  io::open(kJob, (dir / "job.txt").string(), io::OpenStatus::old_file);
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  io::open(kProlix, (dir / "prolix.txt").string(), io::OpenStatus::unknown);
  SectionRun run;
  run.accepted = read_description(kJob, kTerse, kProlix, run.reason);
  // The report units must be closed before their files are read back below.
  for (int unit : {kJob, kTerse, kProlix}) io::close(unit);
  run.terse = test::read_lines(dir / "terse.txt");
  run.prolix = test::read_lines(dir / "prolix.txt");
  return run;
}

// The line must not be longer than width: the subtraction is unsigned and would wrap to a huge
// length. With width 78, a "* " appended to the result falls in columns 79 and 80, where a
// continuation mark belongs.
std::string padded(const std::string& line, std::size_t width) {
  return line + std::string(width - line.size(), ' ');
}

struct SectionCase {
  std::string name;
  std::string job;
  bool accepted;
  std::vector<std::string> terse;  // after the two empty records that open the echo
};

// Follows the messages of a faulty card, one time per card. Faults of the section as a whole, such
// as a missing or second FM card, do not bring it.
constexpr const char* kContinues = "ERROR IN CARD -- SYNTAX CHECKING CONTINUES...";
constexpr const char* kAfterMark =
    R"~( ** TEXT AFTER THE CONTINUATION MARK "* " IN COLUMNS 79-80 **)~";

// Each case gives the complete terse report, so an extra line fails as surely as a missing one.
// Cards are echoed as they are read, with their messages directly below; a missing or repeated FM
// card is reported after the last card.
TEST(ReadDescription, EchoesAndChecksEveryCardOfTheSection) {
  const std::string fm = "FM (F4.0,1X,I1) ID PO";
  const std::string error = std::string(" ") + kContinues;
  // The first two letters decide the kind of card, so "FMT (F4.0) ID" is checked as an FM card
  // with the text "T (F4.0) ID" and fails in column 1 of that text. A PX card with four names is
  // refused while one with two is merely echoed. In the tab case the caret stands in column 17 of
  // the text after the keyword, whereas the message counts the whole card: 17 + 2 = 19.
  const std::vector<SectionCase> cases = {
      {"fm and comment",
       fm + "\nCC  a comment\n<EOF>\nIT (ALL)\n",
       true,
       {" " + fm, " CC  a comment"}},
      {"indented fm, end card with text after it",
       "   " + fm + "\n  <EOF> of section 1\nZZ\n",
       true,
       {"    " + fm}},
      {"fmt card",
       "FMT (F4.0) ID\n<EOF>\n",
       false,
       {" FMT (F4.0) ID", " ** ERROR IN \"FM\" CARD **", " T (F4.0) ID", " ^",
        " FORMAT IS:", "   FM (FORTRAN FORMAT) LIST OF VARIABLE NAMES", error}},
      {"blank line", fm + "\n\n<EOF>\n", false, {" " + fm, error}},
      {"unrecognized keyword",
       fm + "\n  ZZ TOP\nF\n<EOF>\n",
       false,
       {" " + fm, "   ZZ TOP", " <ZZ> CARD NOT RECOGNIZED", error, " F",
        " <F > CARD NOT RECOGNIZED", error}},
      {"px cards",
       "PX ID PO PH IN\nPX ID PO\n" + fm + "\n<EOF>\n",
       false,
       {" PX ID PO PH IN", " ** \"PX\" CARD IS NO LONGER USED IN THIS MANNER **",
        " LIST \"ID PO PH IN\" IN THE PROPER SEQUENCE AT THE END OF THE \"FM\" CARD", error,
        " PX ID PO", " " + fm}},
      {"two faulty cards",
       fm + "\nFM (F4) ID\nQQ\n<EOF>\n",
       false,
       {" " + fm, " FM (F4) ID", " ** ILLEGAL FORMAT SPECIFICATION **", "  (F4) ID", "    ^",
        " FORMAT IS:", "   FM (FORTRAN FORMAT) LIST OF VARIABLE NAMES", error, " QQ",
        " <QQ> CARD NOT RECOGNIZED", error}},
      {"no fm card",
       "CC nothing\n<EOF>\n",
       false,
       {" CC nothing", " ** \"FM\" CARD MISSING FROM JOB FILE **"}},
      {"accepted tx card", fm + "\nTX PH = PO * 2\n<EOF>\n", true, {" " + fm, " TX PH = PO * 2"}},
      {"two fm cards",
       fm + "\n" + fm + "\n<EOF>\n",
       false,
       {" " + fm, " " + fm, " ** MORE THAN ONE \"FM\" CARD IN JOB FILE **"}},
      {"no end card",
       fm + "\nCC\n",
       false,
       {" " + fm, " CC", " ** PREMATURE END OF JOB FILE FILE **"}},
      {"continuation",
       padded("FM (F4.0,1X,I1)", 78) + "* \nID PO\n<EOF>\n",
       true,
       {" " + padded("FM (F4.0,1X,I1)", 78) + "*", " ID PO"}},
      {"two continuations",
       padded("FM (F4.0,", 78) + "* \n" + padded("1X,I1) ID", 78) + "* \nPO\n<EOF>\n",
       true,
       {" " + padded("FM (F4.0,", 78) + "*", " " + padded("1X,I1) ID", 78) + "*", " PO"}},
      // The next line would overwrite the text after the marker: refused.
      {"text after the continuation mark",
       fm + "\n" + padded("TX PH = PH * 2", 78) + "* + 100\n+ 1\n<EOF>\n",
       false,
       {" " + fm, " " + padded("TX PH = PH * 2", 78) + "* + 100", " + 1", kAfterMark, error}},
      {"text after the second continuation mark",
       padded("FM (F4.0,", 78) + "* \n" + padded("1X,I1) ID", 78) + "* X\nPO\n<EOF>\n",
       false,
       {" " + padded("FM (F4.0,", 78) + "*", " " + padded("1X,I1) ID", 78) + "* X", " PO",
        kAfterMark, error}},
      {"tx card before the fm card",
       "TX TOTAL = 1\nCC\n" + fm + "\nTX PH = 2\n<EOF>\n",
       false,
       {" TX TOTAL = 1", R"~( ** THE "FM" CARD MUST COME BEFORE THE "TX" CARDS **)~", error, " CC",
        " " + fm, " TX PH = 2"}},
      {"byte-order mark", "\xEF\xBB\xBF" + fm + "\n<EOF>\n", true, {" " + fm}},
      {"tab in a faulty card",
       "FM (F4.0,1X,I1) ID\tPO\n<EOF>\n",
       false,
       {" FM (F4.0,1X,I1) ID\tPO", " ** ILLEGAL DELIMITER BETWEEN VARIABLE NAMES **",
        "  (F4.0,1X,I1) ID\tPO", "                 ^",
        " FORMAT IS:", "   FM (FORTRAN FORMAT) LIST OF VARIABLE NAMES",
        " ** COLUMN 19 HOLDS A TAB CHARACTER: ONLY BLANKS SEPARATE ITEMS **", error}},
      {"continued to the end of the file",
       padded(fm, 78) + "* \n",
       false,
       {" " + padded(fm, 78) + "*", " ** PREMATURE END OF JOB FILE FILE **"}},
      {"tx cards",
       fm + "\nTX PH = PO * 2\nTX  PH = PO) * 2\nTX X1 + 1\n<EOF>\n",
       false,
       {" " + fm, " TX PH = PO * 2", " TX  PH = PO) * 2", " UNMATCHED )", "  PO) * 2", "    ^",
        " ** SYNTAX ERROR IN EXPRESSION **", error, " TX X1 + 1",
        " ** INVALID DESTINATION VARIABLE IN TX CARD **", " EXAMPLE:     X5 = (X5+X3) / 2", error}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SectionRun run = read_section(c.job);
    EXPECT_EQ(run.accepted, c.accepted);
    // Two empty records open the echo in each case and are added here, not in the table.
    std::vector<std::string> expected = {"", ""};
    expected.insert(expected.end(), c.terse.begin(), c.terse.end());
    EXPECT_EQ(run.terse, expected);
  }
}

TEST(ReadDescription, ContinuationLinesReachTheFmCard) {
  // Column 79 of the first line is blanked: the names on the second line are
  // read after it, from position 81 of the card.
  SectionRun run = read_section(padded("FM (F4.0,1X,I1,A2) ID", 78) + "* \nPO SEX\n<EOF>\n");
  ASSERT_TRUE(run.accepted);
  EXPECT_EQ(field_.nvar, 3);
  EXPECT_EQ(table_slots().name(3), "SEX");
  // The field table lists the FORMAT and the three fields.
  ASSERT_EQ(run.prolix.size(), 9u);
  EXPECT_EQ(run.prolix[0], "                     INPUT FORMAT:       (F4.0,1X,I1,A2)");
}

TEST(ReadDescription, FaultyCardsInALongCardShowTheirColumn) {
  // A name at column 130 of a card continued twice: the caret stands under it
  // in a window of the card.
  const std::string job =
      padded("FM (F4.0,", 78) + "* \n" + padded("F4.0)", 78) + "* \nID, PO\n<EOF>\n";
  SectionRun run = read_section(job);
  EXPECT_FALSE(run.accepted);
  // The indexes below rest on this order: two empty records, three echoed lines, then the message
  // at 5, the echoed window at 6 and the caret at 7.
  ASSERT_GE(run.terse.size(), 8u);
  EXPECT_EQ(run.terse[5], " ** ILLEGAL DELIMITER BETWEEN VARIABLE NAMES **");
  // The fault lies beyond column 80 of the joined card, so the echo is a window with the fault as
  // its 51st character. The blank in front of the window makes that index 51 in both lines.
  EXPECT_EQ(run.terse[7].find('^'), 51u);
  EXPECT_EQ(run.terse[6][51], ',');
}

TEST(ReadDescription, TheReasonNamesTheLineAndMessageOfTheFirstFaultyCard) {
  const std::string fm = "FM (F4.0,1X,I1) ID PO";
  struct Case {
    std::string job;
    // With 0 the fault belongs to no single card, and the reason is then the section's message
    // without line or file name.
    int line;            // of the first faulty card, 0 for none
    std::string reason;  // after the job file's name
  } cases[] = {
      {fm + "\nCC\n  ZZ TOP\n<EOF>\n", 3, ": <ZZ> CARD NOT RECOGNIZED"},
      {"CC\n" + fm + "\nTX PH = PO) * 2\nTX X1 + 1\nQQ\n<EOF>\n", 3,
       ": UNMATCHED ) (AND 2 MORE FAULTY CARDS)"},
      // A continuation line counts as a line.
      {padded("CC", 78) + "* \nmore\n" + fm + "\n\n<EOF>\n", 4, ": A BLANK LINE"},
      {"CC only\n<EOF>\n", 0, ""},
  };
  // Matches because scratch_dir() gives the same directory here as inside read_section; the reason
  // quotes the path under which the job file was opened.
  const std::string file = (test::scratch_dir() / "job.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const SectionRun run = read_section(c.job);
    EXPECT_FALSE(run.accepted);
    if (c.line == 0) {
      EXPECT_EQ(run.reason, R"~(** "FM" CARD MISSING FROM JOB FILE **)~");
    } else {
      EXPECT_EQ(run.reason, "LINE " + std::to_string(c.line) + " OF " + file + c.reason);
    }
  }
  // Without an <EOF> card the reason ends with the file's path, where the terse report has the
  // word FILE a second time.
  EXPECT_EQ(read_section(fm + "\n").reason, "PREMATURE END OF JOB FILE " + file);
}

// Follows an accepted section through to the data: the FM card supplies the fields, and the TX
// card rejects the records whose PO is 4, which the data summary counts as 2 of 14.
TEST(Loomin, ReadsTheDataFileOfAnAcceptedSection) {
  initfm();
  transform::reset_job_state();
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt",
                   "CC families\nFM (F4.0,1X,I1,1X,F6.2,1X,F5.1) ID PO PH IN\n"
                   "TX IF (PO EQ 4) REJECT\n<EOF>\nIT (ALL)\n");
  io::open(kJob, (dir / "job.txt").string(), io::OpenStatus::old_file);
  // The path is joined by literal concatenation, so LOOMKIN_TEST_DATA must be defined as a string
  // literal by the build.
  io::open(kData, LOOMKIN_TEST_DATA "/data/families.dat", io::OpenStatus::old_file);
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  io::open(kProlix, (dir / "prolix.txt").string(), io::OpenStatus::unknown);
  EXPECT_EQ(loomin(kJob, kData, kTerse, kProlix), 0);
  for (int unit : {kJob, kData, kTerse, kProlix}) io::close(unit);
  auto terse = test::read_lines(dir / "terse.txt");
  ASSERT_GE(terse.size(), 8u);
  const std::vector<std::string> echo = {"", "", " CC families",
                                         " FM (F4.0,1X,I1,1X,F6.2,1X,F5.1) ID PO PH IN",
                                         " TX IF (PO EQ 4) REJECT"};
  // The line IT (ALL) stands after <EOF> and is not part of this echo.
  EXPECT_EQ(std::vector<std::string>(terse.begin(), terse.begin() + 5), echo);
  // The data summary follows: the TX statement rejected two records.
  const std::string rest = test::read_file(dir / "terse.txt");
  EXPECT_NE(rest.find(" TOTAL INPUT RECORDS         =     14\n"), std::string::npos);
  EXPECT_NE(rest.find("              TRANSFORMATION =      2\n"), std::string::npos);
  // Six heading lines and four fields.
  EXPECT_EQ(test::read_lines(dir / "prolix.txt").size(), 10u);  // the field table
}

// The data unit is not opened here, since a refused section must return before the data are
// needed.
TEST(Loomin, RefusesAFaultySectionWithoutReadingTheData) {
  initfm();
  free_slots();
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", "FM (F4) ID\n<EOF>\n");
  io::open(kJob, (dir / "job.txt").string(), io::OpenStatus::old_file);
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  int32_t job = kJob, data = kData, terse = kTerse, ierr = 0;
  // The exported form takes its units by address and returns the status through the last argument;
  // one unit serves for both reports.
  loomin_(&job, &data, &terse, &terse, &ierr);
  EXPECT_EQ(ierr, -1);
  // The second call continues where the first left the job unit, behind the <EOF> card. Nothing
  // follows there, so it fails for a different reason than the first.
  EXPECT_EQ(loomin(kJob, kData, kTerse, kTerse), -1);  // the end of the file: premature end
  io::close(kJob);
  io::close(kTerse);
  auto lines = test::read_lines(dir / "terse.txt");
  EXPECT_EQ(lines.back(), " ** PREMATURE END OF JOB FILE FILE **");
}

TEST(Loomin, AFaultySectionStopsTheJobAfterItsLastCard) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "job.txt", "FM (F4) ID\nZZ\n<EOF>\nIT (ALL)\n<EOF>\nIT (ALL)\n<EOF>\n");
  test::write_file(dir / "data.txt", "   1 1\n");
  for (std::string program : {"3a", "3b"}) {
    SCOPED_TRACE(program);
    auto run = test::run_command(
        std::string(LOOMKIN_CLI) + " " + program + " job.txt data.txt terse.txt prolix.txt", dir);
    EXPECT_EQ(run.status, 1);
    // Turns the program argument into its label: "3a" gives LOOM-3A.
    const std::string label = "LOOM-3" +
                              std::string(1, static_cast<char>(std::toupper(program[1]))) +
                              ": ERROR IN JOB FILE";
    // One console line: the first faulty card's line and message, how many
    // more there are, and the report that lists them.
    EXPECT_NE(run.out.find(label + ": LINE 1 OF job.txt: ** ILLEGAL FORMAT SPECIFICATION **"
                                   " (AND 1 MORE FAULTY CARD) -- SEE THE TERSE REPORT terse.txt\n"),
              std::string::npos)
        << run.out;
    // The internal status of a refused section must not show up in the console text.
    EXPECT_EQ(run.out.find("-1"), std::string::npos) << run.out;
    // Both faulty cards were reported and the data were not read.
    auto terse = test::read_lines(dir / "terse.txt");
    ASSERT_GE(terse.size(), 2u);
    EXPECT_EQ(terse[terse.size() - 2], " <ZZ> CARD NOT RECOGNIZED");
    EXPECT_EQ(terse.back(), std::string(" ") + kContinues);
    // One such line for each of the two faulty cards shows that checking went on after the first.
    EXPECT_EQ(std::count(terse.begin(), terse.end(), std::string(" ") + kContinues), 2);
    // This heading belongs to the data summary, so its absence shows that the data step did not
    // report.
    EXPECT_EQ(test::read_file(dir / "terse.txt").find("TOTAL INPUT RECORDS"), std::string::npos);
  }
}

}  // namespace
}  // namespace loomkin::input
