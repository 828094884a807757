/*
 * Checks how rdpait reads one analysis from PA and IT cards, both what it stores and what it
 * reports when it refuses a card. read_cards prepares the vectors with recognisable start values,
 * runs rdpait over a card text and returns everything it left behind in a CardRun. Two tables
 * drive most of the checks: kAccepted rows describe the expected values in a small text notation
 * that the test expands into full vectors, and kRefused rows give the exact report lines, built by
 * helpers that follow the report's layout. Separate tests cover the echo of the cards, the names a
 * PA card sets, ignored text, the end of a section and the wording of the stop reason.
 */
#include "input/pa_it_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "input/analysis_options.h"
#include "input/analysis_terse.h"
#include "input/parameter_tables.h"

namespace loomkin::input {
namespace {

using test::caret;

// Parameters are numbered from 1 to kN, as in the negative indicators of itp, while the arrays
// start at 0. Parameter i is therefore held at element i - 1 throughout.
constexpr int kN = kModel3aParameters;

// Searches the model's name table and returns the 1-based number. An unknown name fails the test
// but still returns 1, so that callers subtracting 1 stay inside their arrays.
int index_3a(const std::string& name) {
  for (int i = 1; i <= kN; ++i) {
    if (test::trimmed(std::string(model3a_parameters().name(i))) == name) return i;
  }
  ADD_FAILURE() << "no parameter " << name;
  return 1;
}

// Splits at any run of white space. An empty text gives no words, so a table row with "" expects
// no departure from the base values.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Default estimates and the values XALL holds before the cards are read
// differ in every parameter, so the test sees which one a value came from.
double pdef_of(int i) { return i / 100.0; }
// The sign tells the source and the size tells the parameter: -0.27 in a result is the earlier
// XALL value of parameter 27, and 0.27 would be its default estimate.
double before_of(int i) { return -i / 100.0; }

// xall and itp have no initial values of their own; read_cards must fill them before rdpait sees
// them.
struct CardRun {
  test::TerseReport report;
  AnalysisRead read = AnalysisRead::none;
  std::array<double, kN> xall;
  std::array<std::int32_t, kN> itp;
  AnalysisOptions options = kDefaultOptions3a;
  PaCardNames pa;
};

// The vectors handed to rdpait refer to the arrays inside run, so its results are found there
// afterwards. pdef is local because it is input only and is not needed once the cards are read.
CardRun read_cards(const std::string& cards) {
  CardRun run;
  std::array<double, kN> pdef;
  for (int i = 1; i <= kN; ++i) {
    pdef[i - 1] = pdef_of(i);
    run.xall[i - 1] = before_of(i);
  }
  run.itp.fill(0);
  run.pa.read = true;  // what an analysis before left: rdpait starts afresh
  run.pa.named.fill(true);
  const AnalysisVectors vectors{model3a_parameters().names, pdef, run.xall, run.itp, &run.pa};
  // The assignment to run.read happens only when rdpait returns. If the run stops on a faulty
  // card, read keeps its initial value none, and the tests look at report.stopped first.
  run.report = test::run_on_cards(cards, [&] {
    run.read = rdpait({test::kJobUnit, test::kTerseUnit}, vectors, run.options);
  });
  return run;
}

// ---- accepted analyses ------------------------------------------------------

struct Accepted {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters and digits.
  const char* name;
  std::string cards;
  // analysis_with_all when ALL stands anywhere in the IT list, also among other names; otherwise
  // analysis.
  AnalysisRead read;
  // "UPF R12 R34=R12": estimated parameters, and parameters made equal to
  // another; every other parameter is fixed.
  const char* itp;
  // "UPF=0.5": values other than the start (PDEF after a PA card, the
  // previous XALL without one).
  const char* xall;
  // "TOL=0.001 TRUPB=0.2": options other than the defaults.
  const char* options;
};

// The chain rows fix how equalities combine. The first name of a chain is the one the others point
// to, and its value is copied to them: after R34=R12, R56=R34 both R12 and R34 hold -0.27, the
// start of R56. H also sets TRUPB: 0.04 gives its square root 0.2, but 0.0001 would give 0.01 and
// the bound stays at 0.1. Rows with IVAR=0,IVAR=2 set 0 first, so that the expected 1 can only
// come from the second entry; a repeated option takes its last value.
const Accepted kAccepted[] = {
    {"PaAndItWithEquality",
     "\n\nCC first analysis\nPA (UPF=0.5, R12=0.2)\nIT (UPF,R12=R34)(TOL=0.001)\n",
     AnalysisRead::analysis, "UPF R12 R34=R12", "UPF=0.5 R12=0.2 R34=0.2", "TOL=0.001"},
    {"ChainFollowsItsFirstName", "IT (UPF=UIF=UPM, UIM)\n", AnalysisRead::analysis,
     "UPF UIF=UPF UPM=UPF UIM", "UIF=-0.01 UPM=-0.01", ""},
    {"AllIsReported", "IT (ALL)\n", AnalysisRead::analysis_with_all, "", "", ""},
    {"EmptyLists", "PA ()\nIT ()\n", AnalysisRead::analysis, "", "", ""},
    {"CommentsBetweenCards", "CC a\nPA (VPF=2)\nCC b\nCC c\nIT (VPF)\n", AnalysisRead::analysis,
     "VPF", "VPF=2", ""},
    {"IntervalSetsTruncationBound", "IT (R12) (H=0.04)\n", AnalysisRead::analysis, "R12", "",
     "H=0.04 TRUPB=0.2"},
    {"SmallIntervalKeepsBoundAtATenth", "IT (R12)(H=0.0001)\n", AnalysisRead::analysis, "R12", "",
     "H=0.0001 TRUPB=0.1"},
    {"IntegerOptionsTruncate", "IT (R12)(IVAR=0.9, INLC = 2.7 ,IVERB=5)\n", AnalysisRead::analysis,
     "R12", "", "IVAR=0 INLC=2 IVERB=5"},
    {"PolishOff", "IT (R12)(POLISH=0)\n", AnalysisRead::analysis, "R12", "", "POLISH=0"},
    {"PolishOnTruncates", "IT (R12)(POLISH=1.9, IVERB=1)\n", AnalysisRead::analysis, "R12", "",
     "POLISH=1 IVERB=1"},
    {"SeedStartsAndSeveralStarts", "IT (R12)(START=0, NSTART=10.5)\n", AnalysisRead::analysis,
     "R12", "", "START=0 NSTART=10"},
    {"SeveralStartsNotTakenForStart", "IT (R12)(NSTART=3,START=1)\n", AnalysisRead::analysis, "R12",
     "", "NSTART=3 START=1"},
    {"ProfileAtALevel", "IT (R12)(PROFILE=1.5,LEVEL=0.9)\n", AnalysisRead::analysis, "R12", "",
     "PROFILE=1 LEVEL=0.9"},
    // Any IVAR other than 0 asks for standard errors; IVERB beyond 5 is 5.
    {"StandardErrorsForAnyNonZeroIvar", "IT (R12)(IVAR=0,IVAR=2)\n", AnalysisRead::analysis, "R12",
     "", "IVAR=1"},
    {"StandardErrorsForNegativeIvar", "IT (R12)(IVAR=0,IVAR=-3)\n", AnalysisRead::analysis, "R12",
     "", "IVAR=1"},
    {"VerbosityAboveFiveIsFive", "IT (R12)(IVAR=0,IVERB=6)\n", AnalysisRead::analysis, "R12", "",
     "IVAR=0 IVERB=5"},
    {"VerbosityBeyondAnIntegerIsFive", "IT (R12)(IVERB=99999999999)\n", AnalysisRead::analysis,
     "R12", "", "IVERB=5"},
    {"ZeroToleranceAccepted", "IT (R12)(TOL=0)\n", AnalysisRead::analysis, "R12", "", "TOL=0"},
    {"PaListContinues", "PA (UPF=0.5,\n   R12=-0.25)\nIT (UPF,\n\n  R12)\n", AnalysisRead::analysis,
     "UPF R12", "UPF=0.5 R12=-0.25", ""},
    {"ListContinuesAfterOpeningParenthesis", "IT (\n UPF = UIF)\n", AnalysisRead::analysis,
     "UPF UIF=UPF", "UIF=-0.01", ""},
    // A chain named later takes the earlier one's members with it: R12
    // follows R56 directly, never through R34.
    {"LaterChainTakesEarlierMembers", "IT (R34=R12, R56=R34)\n", AnalysisRead::analysis,
     "R56 R12=R56 R34=R56", "R12=-0.27 R34=-0.27", ""},
    {"ChainHeadNamedLaterKeepsItsClass", "IT (R13=R24, R24=R15)\n", AnalysisRead::analysis,
     "R24 R13=R24 R15=R24", "R24=-0.14 R15=-0.14", ""},
    {"NameAloneAfterEqualityKeepsIt", "IT (UPF=UIF, UIF)\n", AnalysisRead::analysis, "UIF UPF=UIF",
     "UIF=-0.01", ""},
    {"ParameterEqualToItself", "IT (R12=R12)\n", AnalysisRead::analysis, "R12", "", ""},
    {"AllAmongOtherNames", "IT (UPF, ALL, R55=R66)\n", AnalysisRead::analysis_with_all,
     "UPF R55 R66=R55", "R66=-0.28", ""},
    {"RepeatedPaNameTakesLastValue", "PA (UPF=1, UPF=2)\nIT (UPF)\n", AnalysisRead::analysis, "UPF",
     "UPF=2", ""},
    {"BlanksPastColumn80",
     "IT (UPF," + std::string(120, ' ') + "\n  R12)" + std::string(200, ' ') + "\n",
     AnalysisRead::analysis, "UPF R12", "", ""},
    {"IndentedKeywords", "   PA(UPF=3)\n      IT(UPF)\n", AnalysisRead::analysis, "UPF", "UPF=3",
     ""},
};

// Adds nothing to the gtest base; it ties the table's row type to a suite name.
class AcceptedCards : public ::testing::TestWithParam<Accepted> {};

// Builds the complete expected state, starting from the base values and applying the row's
// exceptions. A parameter or option that the row does not mention is thus checked to be unchanged,
// too.
TEST_P(AcceptedCards, SetStartingValuesIndicatorsAndOptions) {
  const Accepted& c = GetParam();
  const CardRun run = read_cards(c.cards);
  ASSERT_FALSE(run.report.stopped) << run.report.stop_reason;
  EXPECT_EQ(run.read, c.read);

  // Zero means fixed, 1 means estimated, and a negative entry gives the number of the parameter
  // this one is equal to. "R12=R56" writes -27 at R12, because R56 is parameter 27.
  std::array<std::int32_t, kN> itp{};
  for (const std::string& w : words(c.itp)) {
    const auto eq = w.find('=');
    if (eq == std::string::npos) {
      itp[index_3a(w) - 1] = 1;
    } else {
      itp[index_3a(w.substr(0, eq)) - 1] = -index_3a(w.substr(eq + 1));
    }
  }
  EXPECT_EQ(run.itp, itp);

  // A PA card resets every parameter to its default estimate, not only the ones it names; even "PA
  // ()" does so. The letters PA anywhere in the text count here, a CC line included, so a row
  // without a PA card must not contain them.
  const bool pa_card = std::string(c.cards).find("PA") != std::string::npos;
  std::array<double, kN> xall;
  for (int i = 1; i <= kN; ++i) xall[i - 1] = pa_card ? pdef_of(i) : before_of(i);
  for (const std::string& w : words(c.xall)) {
    const auto eq = w.find('=');
    xall[index_3a(w.substr(0, eq)) - 1] = std::stod(w.substr(eq + 1));
  }
  for (int i = 1; i <= kN; ++i) {
    EXPECT_DOUBLE_EQ(run.xall[i - 1], xall[i - 1]) << model3a_parameters().name(i);
  }

  // A key that matches none of the lines below is passed over without a failure. A new option
  // needs both a line here and a comparison further down.
  AnalysisOptions options = kDefaultOptions3a;
  for (const std::string& w : words(c.options)) {
    const auto eq = w.find('=');
    const std::string key = w.substr(0, eq);
    const double v = std::stod(w.substr(eq + 1));
    if (key == "H") options.h = v;
    if (key == "TOL") options.tol = v;
    // TRUPB is an expected value only. The list of options that rdpait prints does not include it;
    // it follows from H.
    if (key == "TRUPB") options.trupb = v;
    // The cast drops the fraction, but the rows already give the truncated value, such as INLC=2
    // for a card with 2.7. The truncation under test is rdpait's own.
    if (key == "INLC") options.inlc = static_cast<int>(v);
    if (key == "IVAR") options.ivar = static_cast<int>(v);
    if (key == "IVERB") options.iverb = static_cast<int>(v);
    if (key == "POLISH") options.polish = static_cast<int>(v);
    if (key == "START") options.start = static_cast<int>(v);
    if (key == "NSTART") options.nstart = static_cast<int>(v);
    if (key == "PROFILE") options.profile = static_cast<int>(v);
    if (key == "LEVEL") options.level = v;
  }
  EXPECT_DOUBLE_EQ(run.options.h, options.h);
  EXPECT_DOUBLE_EQ(run.options.tol, options.tol);
  EXPECT_DOUBLE_EQ(run.options.trupb, options.trupb);
  EXPECT_EQ(run.options.inlc, options.inlc);
  EXPECT_EQ(run.options.ivar, options.ivar);
  EXPECT_EQ(run.options.iverb, options.iverb);
  EXPECT_EQ(run.options.polish, options.polish);
  EXPECT_EQ(run.options.start, options.start);
  EXPECT_EQ(run.options.nstart, options.nstart);
  EXPECT_EQ(run.options.profile, options.profile);
  // LEVEL must match exactly, whereas H, TOL and TRUPB may differ by up to 4 units in the last
  // place.
  EXPECT_EQ(run.options.level, options.level);
}

INSTANTIATE_TEST_SUITE_P(Cards,
                         AcceptedCards,
                         ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// Each echoed line gets one blank in front, so the card " R12=0.2)" appears with two. Blank lines
// before the first card are dropped, but the one inside the PA list is echoed as an empty line.
TEST(Rdpait, EchoesTheAnalysisOnANewPageSkippingLeadingBlankLines) {
  const CardRun run = read_cards("\n\nCC first analysis\nPA (UPF=0.5,\n\n R12=0.2)\nIT (UPF)\n");
  EXPECT_EQ(run.report.lines,
            (std::vector<std::string>{"<PAGE>", " CC first analysis", " PA (UPF=0.5,", "",
                                      "  R12=0.2)", " IT (UPF)"}));
}

// An IT card must not add to the names: R13 is estimated here and still counts as not named.
TEST(Rdpait, KeepsTheNamesThePaCardSet) {
  const CardRun with = read_cards("PA (UPF=0.5, R12=0.2)\nIT (UPF, R13)\n");
  EXPECT_TRUE(with.pa.read);
  for (int i = 1; i <= kN; ++i) {
    const bool named = i == index_3a("UPF") || i == index_3a("R12");
    EXPECT_EQ(with.pa.named[static_cast<std::size_t>(i - 1)], named) << i;
  }
  // read_cards starts with read true and every name set, so these checks pass only if rdpait
  // clears both even when there is no PA card.
  const CardRun without = read_cards("IT (UPF)\n");
  EXPECT_FALSE(without.pa.read);
  EXPECT_EQ(std::ranges::count(without.pa.named, true), 0);
  // An empty PA list names nothing, just like a missing card; only the read flag tells the two
  // apart.
  const CardRun empty = read_cards("PA ()\nIT (UPF)\n");
  EXPECT_TRUE(empty.pa.read);
  EXPECT_EQ(std::ranges::count(empty.pa.named, true), 0);
}

// The ignored text is quoted from directly after the parenthesis, its leading blank included. The
// expected lines need the ~ delimiter in their raw strings, because the text itself contains a
// parenthesis followed by a quote, which would end a plain raw string.
TEST(Rdpait, WarnsOfTextAfterTheLastParenthesis) {
  const CardRun run = read_cards("PA (UPF=1) start here\nIT (UPF) (TOL=0.5) tight\n");
  ASSERT_FALSE(run.report.stopped);
  EXPECT_EQ(run.report.lines,
            (std::vector<std::string>{
                "<PAGE>", " PA (UPF=1) start here", R"~( TEXT AFTER ")" IGNORED: " start here")~",
                " IT (UPF) (TOL=0.5) tight", R"~( TEXT AFTER ")" IGNORED: " tight")~"}));
  // The options before the ignored text still take effect.
  EXPECT_DOUBLE_EQ(run.options.tol, 0.5);
}

// An <EOF> line ends the section even when cards follow it, and it may be indented or come after
// blank lines. No line at all is reported, so the page header must not be written before a card
// has been found.
TEST(Rdpait, FindsNoAnalysisAtTheEndOfTheSectionOrFile) {
  for (const char* cards : {"", "<EOF>\nIT (UPF)\n", "\n\n  <EOF>  \n"}) {
    const CardRun run = read_cards(cards);
    EXPECT_FALSE(run.report.stopped) << cards;
    EXPECT_EQ(run.read, AnalysisRead::none) << cards;
    EXPECT_EQ(run.report.lines, std::vector<std::string>{}) << cards;
  }
}

// ---- refused cards ------------------------------------------------------------

struct Refused {
  // Serves as the test's name suffix under the same rule as in Accepted: unique, letters and
  // digits only.
  const char* name;
  std::string cards;
  // The terse report after the page header.
  std::vector<std::string> lines;
};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The card shown under a parser's message, with the caret under column k.
std::vector<std::string> at_card(const std::string& card, int k, const std::string& error) {
  // Columns count from 1: in "PA (UPF 1)" the figure 1 stands where "=" was expected, and k is 9.
  // The three lines come in this order, with the error after the caret.
  return {" " + card, caret(k), " ERROR: " + error};
}

// A one-card analysis refused with a parser's message.
std::vector<std::string> syntax(const std::string& card, int k, const std::string& message) {
  // The card appears twice: first as the ordinary echo, then again under the message so that the
  // caret has a line to point into. That makes five lines in all.
  return join({" " + card, " " + message}, at_card(card, k, "SYNTAX ERROR IN CARD"));
}

// Has no separate message line, because the error line already says what is wrong; four lines in
// all.
std::vector<std::string> illegal(const std::string& card, int k) {
  return join({" " + card}, at_card(card, k, "ILLEGAL PARAMETER NAME"));
}

// An unknown option name brings the whole list of options before the caret. The list is compared
// line by line, so a new option or a changed description must be entered here too.
std::vector<std::string> invalid_option(const std::string& card, int k) {
  return join(
      {" " + card, " INVALID OPTION NAME", "", " OPTION        CONTROLS", " ------        --------",
       "  H       DIFFERENTIATION INTERVAL", "  TOL     TOLERANCE ON PTG",
       "  INLC    NON-LINEAR CONSTRAINTS", "  IVAR    COVARIANCES AND STANDARD ERRORS",
       "  IVERB   VERBOSITY OF PROLIX", "  POLISH  SECOND STAGE OF THE FIT (0 = OFF)",
       "  START   AUTOMATIC STARTING VALUES OF LOOM-3B (0 = OFF)",
       "  NSTART  NUMBER OF STARTS OF THE FIT",
       "  PROFILE PROFILE-LIKELIHOOD INTERVALS OF THE FREE PARAMETERS (1 = ON)",
       "  LEVEL   CONFIDENCE LEVEL OF THE PROFILE INTERVALS"},
      at_card(card, k, "SYNTAX ERROR IN CARD"));
}

// Carries no card and no caret, since the fault lies in what does not follow. When a list is still
// open, kUnclosed comes on the line before it.
const std::string kPrematureEnd = " ERROR: PREMATURE EOF IN JOB FILE";
const std::string kUnclosed = R"~( CLOSING ")" NOT FOUND BEFORE EOF)~";

// A card whose option value runs to column 80 and stops there.
const std::string kFullCard = "IT (UPF)(TOL=0." + std::string(65, '0');
// An option name cut by the end of the card: "TO" in columns 79 and 80.
const std::string kCutCard = "IT (UPF)" + std::string(69, ' ') + "(TO";

// A card filled with blanks up to column `column`, then `rest`.
std::string at_column(std::string card, int column, const std::string& rest) {
  // Cutting or padding to column - 1 characters puts the first character of rest exactly at that
  // column. With an empty rest the result is a card of column - 1 characters: 257 gives 256.
  card.resize(static_cast<std::size_t>(column - 1), ' ');
  return card + rest;
}

// A card with text past column 80: echoed whole, then the window of columns
// 31 to 110 with the caret under column 81, the window's 51st character.
std::vector<std::string> past_column_80(const std::string& card) {
  // The window starts at index 30, which is column 31, so its index 50 is column 81. The card must
  // have at least 81 characters; if it ends before column 110, the window is simply shorter. The
  // caret marks column 81 even when the first text stands further right.
  const std::string window = card.substr(30, 80);
  EXPECT_EQ(window[50], card[80]);
  return {" " + test::trimmed(card), test::trimmed(" " + window), caret(51),
          " ERROR: TEXT PAST COLUMN 80 OF THE CARD"};
}

// The card is complete within column 80, so a reader that looked no further would accept it and
// lose the options.
const std::string kOptionsPastColumn80 = at_column("IT (UPF)", 83, "(TOL=0.5,IVERB=3)");
// The comma falls in column 80 and R24 begins in column 81. Read only to column 80, this list
// would seem to continue on the next card, and R24 and R25 would vanish.
const std::string kItemsPastColumn80 = at_column("IT (R12", 80, ",R24,R25,");
// The same trap for a value: UIF=99 would be lost behind the comma in column 80.
const std::string kPaItemPastColumn80 = at_column("PA (UPF=1", 80, ",UIF=99)");
// Only the closing parenthesis lies outside, in column 81; a single character is enough for
// refusal.
const std::string kClosePastColumn80 = at_column("IT (UPF,R12", 81, ")");

// The caret follows the kind of fault. A value out of range is marked at its option's name: in "IT
// (UPF)(TOL=1, H=0)" that is column 17. A missing item is marked one past the end of the card, so
// "PA (UPF=1" with 9 characters gives 10, but a full card of 80 is marked at 80 and not at 81. A
// PA or IT list goes on to the next card after a comma; an option list does not, so "(TOL=1," is
// refused at column 16. Text at column 300 is refused, but the report shows only the first 256
// columns.
const Refused kRefused[] = {
    {"OptionsPastColumn80", kOptionsPastColumn80 + "\n", past_column_80(kOptionsPastColumn80)},
    {"ItemsPastColumn80", kItemsPastColumn80 + "\n  R26)\n", past_column_80(kItemsPastColumn80)},
    {"PaItemPastColumn80", "CC x\n" + kPaItemPastColumn80 + "\nIT (UPF)\n",
     join({" CC x"}, past_column_80(kPaItemPastColumn80))},
    {"ClosePastColumn80", kClosePastColumn80 + "\n", past_column_80(kClosePastColumn80)},
    {"ContinuationPastColumn80", "IT (UPF,\n" + kClosePastColumn80 + "\n",
     join({" IT (UPF,"}, past_column_80(kClosePastColumn80))},
    {"TextPastTheReadWidth", at_column("IT (UPF)", 300, "X") + "\n",
     past_column_80(at_column("IT (UPF)", 257, ""))},
    {"PaWithoutParenthesis", "PA UPF=1)\n", syntax("PA UPF=1)", 4, R"~("(" EXPECTED AFTER "PA")~")},
    {"PaNameWithoutEquals", "PA (UPF 1)\n",
     syntax("PA (UPF 1)", 9, R"~("=" EXPECTED AFTER PARAMETER NAME)~")},
    {"PaValueNotANumber", "PA (UPF=X)\n",
     syntax("PA (UPF=X)", 9, R"~(NUMERIC VALUE EXPECTED AFTER "=")~")},
    {"PaPlusSignIsNotANumber", "PA (UPF= +1)\n",
     syntax("PA (UPF= +1)", 10, R"~(NUMERIC VALUE EXPECTED AFTER "=")~")},
    {"PaBadSeparator", "PA (UPF=1;R12=2)\n",
     syntax("PA (UPF=1;R12=2)", 10, R"~(")" OR "," EXPECTED)~")},
    {"PaListEndsOnItsCard", "PA (UPF=1\nIT (UPF)\n",
     syntax("PA (UPF=1", 10, R"~(")" OR "," EXPECTED)~")},
    {"PaAll", "PA (ALL=1)\n", illegal("PA (ALL=1)", 5)},
    {"PaUnknownName", "PA (XYZ=1)\n", illegal("PA (XYZ=1)", 5)},
    {"PaNamesAreCaseSensitive", "PA (upf=1)\n", illegal("PA (upf=1)", 5)},
    {"PaCommaBeforeClose", "PA (UPF=1,)\n", illegal("PA (UPF=1,)", 11)},
    {"PaUnclosedAtEndOfFile", "PA (UPF=1,\n\n", {" PA (UPF=1,", "", kUnclosed, kPrematureEnd}},
    {"PaUnclosedAtEndOfSection", "PA (UPF=1,\n<EOF>\n", {" PA (UPF=1,", kUnclosed, kPrematureEnd}},
    {"TwoPaCards", "PA (UPF=1)\nPA (R12=1)\nIT (UPF)\n",
     join({" PA (UPF=1)", " PA (R12=1)", R"~( MULTIPLE "PA" CARDS BEFORE "IT" CARD)~"},
          at_card("PA (R12=1)", 1, "SYNTAX ERROR IN CARD"))},
    {"UnknownCard", "  XX (UPF)\n",
     join({"   XX (UPF)", R"~( EXPECTED "CC" "PA" OR "IT")~"},
          at_card("  XX (UPF)", 3, "SYNTAX ERROR IN CARD"))},
    {"EndAfterComment", "CC only a comment\n<EOF>\n", {" CC only a comment", kPrematureEnd}},
    {"EndAfterPa", "PA (UPF=1)\n", {" PA (UPF=1)", kPrematureEnd}},
    {"ItWithoutParenthesis", "IT UPF\n", syntax("IT UPF", 4, R"~("(" EXPECTED AFTER "IT")~")},
    {"ItMissingSeparator", "IT (UPF R12)\n",
     syntax("IT (UPF R12)", 9, R"~(")" "," OR "=" EXPECTED)~")},
    {"ItListEndsOnItsCard", "IT (UPF\n", syntax("IT (UPF", 8, R"~(")" "," OR "=" EXPECTED)~")},
    {"ItEqualToAll", "IT (UPF=ALL)\n",
     syntax("IT (UPF=ALL)", 9, R"~(PARAMETER "ALL" CANNOT BE EQUATED)~")},
    {"ItAllEqualTo", "IT (ALL=UPF)\n",
     syntax("IT (ALL=UPF)", 5, R"~(PARAMETER "ALL" CANNOT BE EQUATED)~")},
    {"ItUnknownName", "IT (UPF, ABC)\n", illegal("IT (UPF, ABC)", 10)},
    {"TabIsNamed", "IT (UPF,\tR12)\n",
     join({" IT (UPF,\tR12)", " IT (UPF,\tR12)", caret(9),
           " ** COLUMN 9 HOLDS A TAB CHARACTER: ONLY BLANKS SEPARATE ITEMS **"},
          {" ERROR: ILLEGAL PARAMETER NAME"})},
    {"ItUnclosed", "IT (UPF,\n\n", {" IT (UPF,", "", kUnclosed, kPrematureEnd}},
    {"OptionsWithoutParenthesis", "IT (UPF) TOL=1\n",
     syntax("IT (UPF) TOL=1", 10, R"~(OPTION LIST MUST BEGIN WITH "(")~")},
    {"OptionNameMissing", "IT (UPF)(\n", syntax("IT (UPF)(", 10, "OPTION NAME EXPECTED")},
    {"OptionListEmpty", "IT (UPF)()\n", invalid_option("IT (UPF)()", 10)},
    {"OptionNameAfterComma", "IT (UPF)(TOL=1,\n",
     syntax("IT (UPF)(TOL=1,", 16, "OPTION NAME EXPECTED")},
    {"OptionUnknown", "IT (UPF)(XYZ=1)\n", invalid_option("IT (UPF)(XYZ=1)", 10)},
    // Look-ahead past the last column reads blanks: "TO" at the end is no TOL.
    {"OptionCutAtCardEnd", kCutCard + "\n", invalid_option(kCutCard, 79)},
    {"OptionNameRunningPastColumn80", kCutCard + "L=1)\n", past_column_80(kCutCard + "L=1)")},
    {"OptionHxIsHFollowedByX", "IT (UPF)(HX=1)\n",
     syntax("IT (UPF)(HX=1)", 11, R"~("=" EXPECTED AFTER OPTION NAME)~")},
    {"OptionWithoutEquals", "IT (UPF)(TOL 1)\n",
     syntax("IT (UPF)(TOL 1)", 14, R"~("=" EXPECTED AFTER OPTION NAME)~")},
    {"OptionWithoutValue", "IT (UPF)(TOL=)\n",
     syntax("IT (UPF)(TOL=)", 14, R"~(NUMERIC VALUE EXPECTED AFTER "=")~")},
    {"OptionBadSeparator", "IT (UPF)(TOL=1;H=1)\n",
     syntax("IT (UPF)(TOL=1;H=1)", 15, R"~(")" OR "," EXPECTED)~")},
    {"OptionListEndsOnItsCard", "IT (UPF)(TOL=1\n  )\n",
     syntax("IT (UPF)(TOL=1", 15, R"~(")" OR "," EXPECTED)~")},
    {"FaultAfterAFullCardShownAtColumn80", kFullCard + "\n",
     syntax(kFullCard, 80, R"~(")" OR "," EXPECTED)~")},
    {"ZeroInterval", "IT (UPF)(TOL=1, H=0)\n",
     syntax("IT (UPF)(TOL=1, H=0)", 17, "OPTION H MUST BE GREATER THAN 0")},
    {"NegativeTolerance", "IT (UPF)(TOL=-1E-3)\n",
     syntax("IT (UPF)(TOL=-1E-3)", 10, "OPTION TOL MUST NOT BE NEGATIVE")},
    {"ConstraintOptionOutOfRange", "IT (UPF)(INLC=3)\n",
     syntax("IT (UPF)(INLC=3)", 10, "OPTION INLC MUST BE 0, 1 OR 2")},
    {"NegativeConstraintOption", "IT (UPF)(INLC=-1)\n",
     syntax("IT (UPF)(INLC=-1)", 10, "OPTION INLC MUST BE 0, 1 OR 2")},
    {"PolishOutOfRange", "IT (UPF)(POLISH=2)\n",
     syntax("IT (UPF)(POLISH=2)", 10, "OPTION POLISH MUST BE 0 OR 1")},
    {"StartOutOfRange", "IT (UPF)(START=-1)\n",
     syntax("IT (UPF)(START=-1)", 10, "OPTION START MUST BE 0 OR 1")},
    {"NoStarts", "IT (UPF)(NSTART=0)\n",
     syntax("IT (UPF)(NSTART=0)", 10, "OPTION NSTART MUST BE FROM 1 TO 100")},
    {"TooManyStarts", "IT (UPF)(NSTART=101)\n",
     syntax("IT (UPF)(NSTART=101)", 10, "OPTION NSTART MUST BE FROM 1 TO 100")},
    {"ProfileNotZeroOrOne", "IT (UPF)(PROFILE=2)\n",
     syntax("IT (UPF)(PROFILE=2)", 10, "OPTION PROFILE MUST BE 0 OR 1")},
    {"LevelOfOne", "IT (UPF)(LEVEL=1)\n",
     syntax("IT (UPF)(LEVEL=1)", 10, "OPTION LEVEL MUST LIE BETWEEN 0 AND 1")},
    {"NegativeVerbosity", "IT (UPF)(IVERB=-1)\n",
     syntax("IT (UPF)(IVERB=-1)", 10, "OPTION IVERB MUST NOT BE NEGATIVE")},
};

// A separate suite from AcceptedCards, because its rows have another type.
class RefusedCards : public ::testing::TestWithParam<Refused> {};

// Compares the report as a whole, so an extra, missing or reordered line fails. The stop reason is
// checked only at both ends here; its middle part is covered by the next test.
TEST_P(RefusedCards, StopTheRunWithTheirMessageAndCaret) {
  const Refused& c = GetParam();
  const CardRun run = read_cards(c.cards);
  ASSERT_TRUE(run.report.stopped);
  EXPECT_TRUE(run.report.stop_reason.starts_with("ERROR IN JOB FILE: ")) << run.report.stop_reason;
  EXPECT_TRUE(run.report.stop_reason.ends_with(" -- SEE THE TERSE REPORT " +
                                               (test::scratch_dir() / "terse.txt").string()))
      << run.report.stop_reason;
  // The page header is the same for all rows and is added here, which is why the table leaves it
  // out.
  EXPECT_EQ(run.report.lines, join({"<PAGE>"}, c.lines));
}

// The console line (the stop's reason) says what is wrong on which card.
TEST(Rdpait, TheStopReasonNamesTheFaultAndTheCard) {
  // reason holds only the middle of the message, between the fixed opening and the pointer to the
  // report. For a syntax fault it is the parser's own message, not the general "SYNTAX ERROR IN
  // CARD" of the report; a premature end names neither column nor card.
  const struct {
    const char* cards;
    const char* reason;
  } cases[] = {
      {"PA (UPF=1;R12=2)\n",
       R"~(")" OR "," EXPECTED AT COLUMN 10 OF THE CARD "PA (UPF=1;R12=2)")~"},
      {"IT (UPF, ABC)\n", R"~(ILLEGAL PARAMETER NAME AT COLUMN 10 OF THE CARD "IT (UPF, ABC)")~"},
      {"PA (UPF=1)\nPA (R12=1)\n",
       R"~(MULTIPLE "PA" CARDS BEFORE "IT" CARD AT COLUMN 1 OF THE CARD "PA (R12=1)")~"},
      {"IT (UPF)(IVERB=-1)\n",
       R"~(OPTION IVERB MUST NOT BE NEGATIVE AT COLUMN 10 OF THE CARD "IT (UPF)(IVERB=-1)")~"},
      {"PA (UPF=1,\n", "PREMATURE EOF IN JOB FILE"},
  };
  // The last case has no caret position to give, so its reason is complete without one.
  for (const auto& c : cases) {
    const CardRun run = read_cards(c.cards);
    EXPECT_EQ(run.report.stop_reason, std::string("ERROR IN JOB FILE: ") + c.reason +
                                          " -- SEE THE TERSE REPORT " +
                                          (test::scratch_dir() / "terse.txt").string());
  }
}

// The prefix Cards is used for both tables; the full test names stay distinct because the
// fixture's name is part of them.
INSTANTIATE_TEST_SUITE_P(Cards, RefusedCards, ::testing::ValuesIn(kRefused), [](const auto& info) {
  return std::string(info.param.name);
});

}  // namespace
}  // namespace loomkin::input
