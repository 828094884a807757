/*
 * Drives the CSV input path end to end: an FM card starting with (CSV) names the variables, a
 * scratch file is opened on a unit, readat turns its records into families, and the tests compare
 * those families, the counts, the stop reason and the terse text. The variable table, the
 * transformation store and the stored families are shared state that outlives a test, so store and
 * table are reset before a card is read, and results are taken before the next run. Two tests end
 * at the FM card, and one takes records straight from CsvReader.
 */
#include "input/csv_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/stop.h"
#include "input/data_reader.h"
#include "input/fm_card.h"
#include "input/stored_families.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "support/test_support.h"
#include "transform/expression_store.h"
#include "transform/tx_cards.h"

namespace loomkin::input {
namespace {

constexpr int kData = 45;
constexpr int kTerse = 46;

// One family: father 10.5 with index 1.5, mother 11 without, child 20 with 2.
const std::vector<StoredFamily> kOneFamily = {{{1, 1, 1, 0, 1, 1}, {10.5f, 1.5f, 11, 20, 2}}};

// The expected outcome of a readable file. missing_fields counts single fields and blank_check
// whole records, so the record "1,3,," adds 2 to the first (PH and IN) and 1 to the second.
struct CsvCase {
  const char* what;
  std::string names;  // of the FM card
  std::string data;
  std::vector<StoredFamily> families;
  int missing_fields;
  int blank_check;
};

// The counts mean something only when stop is empty, because a readat that stops returns nothing.
struct CsvRun {
  DataCounts counts;
  std::string stop;  // what() of the stop, empty when none
  std::string terse;
};

// Writes the file, reads the FM card of `names` and opens the file on kData;
// the test's scratch folder.
std::filesystem::path open_csv(const std::string& names, const std::string& data) {
  // The store goes first, then the table, then the card: a TX card or variable left by an earlier
  // case would otherwise act on this file's records.
  transform::empty_store(transform::library_store());
  const auto dir = test::scratch_dir();
  test::write_file(dir / "data.csv", data);
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  initfm();
  free_slots();
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. The terse unit is passed for both outputs of the card, so its listing lands in the same
  // file as the reader's report.
  EXPECT_TRUE(fmcard(" (CSV) " + names, kTerse, kTerse));
  io::open(kData, (dir / "data.csv").string(), io::OpenStatus::old_file);
  return dir;
}

// The stop is caught here so that both units are closed on either path; the next case opens the
// same unit numbers again.
CsvRun read_csv(const std::string& names, const std::string& data) {
  const auto dir = open_csv(names, data);
  CsvRun run;
  try {
    run.counts = readat(kData, kTerse);
  } catch (const host::Stop& stop) {
    run.stop = stop.what();
  }
  io::close(kData);
  // Closed before the file is read back, so that the text written to the unit is all in it.
  io::close(kTerse);
  run.terse = test::read_file(dir / "terse.txt");
  return run;
}

// Families of one person each: a father of phenotype 10 + k, for k = 0, 1, ...
std::vector<StoredFamily> fathers(int count) {
  // The counts {1, 0, 0, 0, 0, 0} mean a father alone, without an index. Two IDs wrongly taken as
  // equal would put two fathers in one family, so the list would no longer match.
  std::vector<StoredFamily> families;
  for (int k = 0; k < count; ++k) families.push_back({{1, 0, 0, 0, 0, 0}, {10.0f + k}});
  return families;
}

// Records "ID,1,10+k" of the IDs, one family each when the IDs differ.
std::string father_records(const std::vector<std::string>& ids) {
  std::string data = "ID,PO,PH\n";
  // The phenotype follows the position in the list, not the ID: {"002", "2"} gives "002,1,10" and
  // "2,1,11", which are the first two families of fathers().
  for (std::size_t k = 0; k < ids.size(); ++k)
    data += ids[k] + ",1," + std::to_string(10 + k) + "\n";
  return data;
}

TEST(CsvData, ReadsTheFamiliesOfEveryLayout) {
  // The cases that expect kOneFamily differ only in layout, and their one missing field is the
  // mother's index. In the trailing-delimiter case the header ends in an unnamed fifth column, and
  // the last row may still have four fields. The 17-digit IDs lie above 2^53, where neighbouring
  // doubles are 2 apart, so comparing them as doubles would merge some. FAMILYBIG001 and
  // FAMILYBIG002 agree in their first 9 characters, so an 8-byte prefix would not separate them
  // either.
  const CsvCase cases[] = {
      {"a header in card order", "ID PO PH IN", "ID,PO,PH,IN\n1,1,10.5,1.5\n1,2,11,\n1,3,20,2\n",
       kOneFamily, 1, 0},
      {"columns in another order, names in any case, extra columns", "ID PO PH IN",
       "age,in,ph,Po,id\n40,1.5,10.5,1,1\n38,,11,2,1\n9,2,20,3,1\n", kOneFamily, 1, 0},
      {"quoted fields, a comma and a line break inside quotes", "ID PO PH IN",
       "\"ID\",NOTE,\"PO\",\"PH\",\"IN\"\n\"1\",\"a, b\",1,\"10.5\",1.5\n1,\"two\nlines\",2,11,\n"
       "1,\"say \"\"x\"\"\",3,20,2\n",
       kOneFamily, 1, 0},
      {"CR-LF line ends", "ID PO PH IN", "ID,PO,PH,IN\r\n1,1,10.5,1.5\r\n1,2,11,\r\n1,3,20,2\r\n",
       kOneFamily, 1, 0},
      {"CR line ends", "ID PO PH IN", "ID,PO,PH,IN\r1,1,10.5,1.5\r1,2,11,\r1,3,20,2\r",
       kOneFamily, 1, 0},
      {"a UTF-8 byte-order mark before the header", "ID PO PH IN",
       "\xEF\xBB\xBFID,PO,PH,IN\n1,1,10.5,1.5\n1,2,11,\n1,3,20,2\n", kOneFamily, 1, 0},
      {"semicolons and decimal commas", "ID PO PH IN",
       "ID;PO;PH;IN\n1;1;10,5;1,5\n1;2;11;\n1;3;20;2\n", kOneFamily, 1, 0},
      {"tabs", "ID PO PH IN", "ID\tPO\tPH\tIN\n1\t1\t10.5\t1.5\n1\t2\t11\t\n1\t3\t20\t2\n",
       kOneFamily, 1, 0},
      {"a delimiter ending every line, the header's too", "ID PO PH IN",
       "ID,PO,PH,IN,\n1,1,10.5,1.5,\n1,2,11,,\n1,3,20,2\n", kOneFamily, 1, 0},
      {"blank lines and blanks around fields", "ID PO PH IN",
       "ID , PO , PH , IN\n\n 1 , 1 , 10.5 , 1.5 \n1,2,11,\n\n1,3,20,2\n", kOneFamily, 1, 0},
      {"columns mapped on the FM card", "ID=FamID PO=role PH=\"body mass\" IN",
       "famid,ROLE,body mass,in\n1,1,10.5,1.5\n1,2,11,\n1,3,20,2\n", kOneFamily, 1, 0},
      {"empty, NA and . are missing; a missing phenotype drops the person", "ID PO PH IN",
       "ID,PO,PH,IN\n1,1,10.5,NA\n1,2,11,.\n1,3,20,2\n1,3,,\n",
       {{{1, 0, 1, 0, 1, 1}, {10.5f, 11, 20, 2}}}, 4, 1},
      {"text IDs, and a number after them", "ID PO PH",
       "ID,PO,PH\nF0012,1,10.5\nF0012,3,20\n13,2,11\n",
       {{{1, 0, 0, 0, 1, 0}, {10.5f, 20}}, {{0, 0, 1, 0, 0, 0}, {11}}}, 0, 0},
      {"a record without its ID", "ID PO PH", "ID,PO,PH\nNA,1,10.5\n1,2,11\n",
       {{{0, 0, 1, 0, 0, 0}, {11}}}, 1, 1},
      {"seven 17-digit IDs that one double cannot tell apart", "ID PO PH",
       father_records({"12345678901234567", "12345678901234568", "12345678901234569",
                       "12345678901234570", "12345678901234571", "12345678901234572",
                       "12345678901234573"}),
       fathers(7), 0, 0},
      {"IDs as text: 002 and 2, 2.0, 999, long texts", "ID PO PH",
       father_records({"002", "2", "2.0", "999", "FAMILYBIG001", "FAMILYBIG002"}), fathers(6), 0,
       0},
  };
  for (const CsvCase& c : cases) {
    const CsvRun run = read_csv(c.names, c.data);
    // A stop ends the whole test, since the families and counts checked below would not belong to
    // this case.
    ASSERT_EQ(run.stop, "") << c.what;
    EXPECT_EQ(stored_families(), c.families) << c.what;
    EXPECT_EQ(run.counts.missing_fields, c.missing_fields) << c.what;
    EXPECT_EQ(run.counts.blank_check, c.blank_check) << c.what;
    // Holds because no TX card is in force and no file is cut short, which leaves the blank check
    // as the one way to lose a record: in the NA case, 4 records are 1 dropped plus 3 processed.
    EXPECT_EQ(run.counts.records, run.counts.blank_check + run.counts.processed) << c.what;
    EXPECT_EQ(run.counts.not_grouped, 0) << c.what;
  }
}

// The summary lists the variables in card order, with the header's own spelling and the column's
// position in the file counted from 1: age is column 1 and is not listed, so famid is 2, ph 3 and
// po 4.
TEST(CsvData, TheCountSummaryNamesTheColumnEachVariableCameFrom) {
  const CsvRun run = read_csv("ID=famid PO PH", "age,famid,ph,po\n40,1,10.5,1\n");
  ASSERT_EQ(run.stop, "");
  EXPECT_NE(run.terse.find("          PROCESSED RECORDS  =      1\n"
                           "          COLUMNS READ       = ID <- famid (2), PO <- po (4), PH <- ph (3)\n"),
            std::string::npos)
      << run.terse;
}

// The tutorial's file as a spreadsheet of a decimal-comma country saves it:
// semicolons, decimal commas, CR-LF, a byte-order mark.
TEST(CsvData, ASemicolonFileWithDecimalCommasGivesTheSameFamilies) {
  const std::string comma = test::read_file(std::filesystem::path(LOOMKIN_EXAMPLES) / "csv" / "families.csv");
  std::string semicolon = "\xEF\xBB\xBF";
  // Each character is mapped once, in a single pass: "1,1,10.5" becomes "1;1;10,5". Replacing
  // points by commas first and commas by semicolons afterwards would turn the decimal commas into
  // delimiters too.
  for (const char c : comma) {
    if (c == ',') semicolon += ';';
    else if (c == '.') semicolon += ',';
    else if (c == '\n') semicolon += "\r\n";
    else semicolon += c;
  }
  ASSERT_EQ(read_csv("ID PO PH IN", comma).stop, "");
  // A copy, because the second read replaces the stored families.
  const std::vector<StoredFamily> from_commas = stored_families();
  // Without a known size, two reads that both stored nothing would compare equal.
  ASSERT_EQ(from_commas.size(), 500u);
  ASSERT_EQ(read_csv("ID PO PH IN", semicolon).stop, "");
  EXPECT_EQ(stored_families(), from_commas);
}

// The message is the part that follows the file name in the stop reason, and it must also appear
// in the terse report.
struct RefusedCsv {
  const char* what;
  std::string names;
  std::string data;
  std::string message;
};

TEST(CsvData, RefusesWhatItCannotReadNamingTheRecordAndColumn) {
  const RefusedCsv cases[] = {
      {"a column missing from the header", "ID PO PH IN", "ID,PO,PHENO,IN\n1,1,10,1\n",
       "LINE 1 (THE HEADER): NO COLUMN IS NAMED PH; THE COLUMNS ARE: ID, PO, PHENO, IN"},
      {"a mapped column missing", "ID=famid PO PH", "ID,PO,PH\n1,1,10\n",
       "LINE 1 (THE HEADER): NO COLUMN IS NAMED famid (FOR ID); THE COLUMNS ARE: ID, PO, PH"},
      {"a name given to two columns", "ID PO PH", "ID,PO,PH,ph\n1,1,10,1\n",
       "LINE 1 (THE HEADER): MORE THAN ONE COLUMN IS NAMED PH (COLUMNS 3 AND 4)"},
      {"no header", "ID PO PH IN", "1,1,10.5,1.5\n1,2,11,\n",
       "LINE 1 IS NOT A HEADER: IT HOLDS NUMBERS ('1,1,10.5,1.5')"},
      {"no header after a byte-order mark", "ID PO PH", "\xEF\xBB\xBF" "F1,1,10.5\n",
       "LINE 1 IS NOT A HEADER: IT HOLDS NUMBERS ('F1,1,10.5')"},
      {"a non-numeric value", "ID PO PH IN", "ID,PO,PH,IN\n1,1,10,1\n\n1,2,abc,1.5\n",
       "RECORD 2 (LINE 4), COLUMN 3 (PH): 'abc' IS NOT A NUMBER"},
      {"a decimal comma in a comma file", "ID PO PH IN", "ID,PO,PH,IN\n1,1,12,5,1\n",
       "RECORD 1 (LINE 2): 5 FIELDS WHERE THE HEADER HAS 4 COLUMNS (COMMA-SEPARATED)"},
      {"a truncated row", "ID PO PH IN", "ID,PO,PH,IN\n1,1,10,1\n1,2\n",
       "RECORD 2 (LINE 3): 2 FIELDS WHERE THE HEADER HAS 4 COLUMNS"},
      {"text after a closing quote", "ID PO PH", "ID,PO,PH\n1,1,\"12\"5\n",
       "LINE 2, COLUMN 3 (CHARACTER 9): TEXT AFTER THE CLOSING QUOTE OF THE FIELD '12'"},
      {"a quote opened in an ignored column", "ID PO PH",
       "ID,NOTE,PO,PH\n1,\"big,1,10\n1,,2,11\n1,,3,12\n2,\"x\",1,13\n2,,2,14\n",
       "LINE 5, COLUMN 2 (CHARACTER 4): TEXT AFTER THE CLOSING QUOTE OF THE FIELD"},
      {"a quote left open", "ID PO PH", "ID,PO,PH\n1,1,10\n1,2,\"11\n",
       "LINE 3, COLUMN 3 (CHARACTER 5): THE FILE ENDS INSIDE THIS QUOTED FIELD"},
      {"a NUL byte in a field", "ID PO PH", std::string("ID,PO,PH\n1,1,1\0" "2\n", 16),
       "RECORD 1 (LINE 2), COLUMN 3 (PH): '1\\x002' IS NOT A NUMBER"},
  };
  for (const RefusedCsv& c : cases) {
    const CsvRun run = read_csv(c.names, c.data);
    EXPECT_NE(run.stop.find("data.csv, " + c.message), std::string::npos) << c.what << ": " << run.stop;
    EXPECT_NE(run.terse.find("** ERROR IN DATA FILE "), std::string::npos) << c.what;
    EXPECT_NE(run.terse.find(c.message), std::string::npos) << c.what << run.terse;
    // A refused file gets no count summary, so a partial read cannot pass for a finished one.
    EXPECT_EQ(run.terse.find("TOTAL INPUT RECORDS"), std::string::npos) << c.what;
  }
}

// A CSV file's ID is text; where it is a number, TX cards get that number,
// and a text ID met under a TX card that uses ID stops the run naming both.
TEST(CsvData, ATextIdRefusesATxCardThatUsesIt) {
  // Both runs use the same card and differ in the second ID alone. The first record has the ID 1
  // in each, so the text run passes one record before it stops at F2.
  for (const bool text_id : {false, true}) {
    const auto dir = open_csv("ID PO PH", text_id ? "ID,PO,PH\n1,1,10\nF2,1,12\n"
                                                  : "ID,PO,PH\n1,1,10\n2,1,12\n");
    // The TX card has to come after open_csv, which empties the store and defines ID, and before
    // readat, which applies it.
    ASSERT_TRUE(transform::txcard(" IF (ID EQ 1) REJECT", kTerse));
    std::string stop;
    DataCounts counts;
    try {
      counts = readat(kData, kTerse);
    } catch (const host::Stop& s) {
      stop = s.what();
    }
    io::close(kData);
    io::close(kTerse);
    if (text_id) {
      EXPECT_NE(stop.find("data.csv, RECORD 2 (LINE 3), COLUMN 1 (ID): THE ID 'F2' IS TEXT, BUT THE "
                          "CARD 'TX IF (ID EQ 1) REJECT' USES ID"),
                std::string::npos)
          << stop;
    } else {
      EXPECT_EQ(stop, "");
      // ID 1 meets the condition and is rejected; ID 2 stays, with phenotype 12.
      EXPECT_EQ(counts.transformation, 1);
      EXPECT_EQ(stored_families(), (std::vector<StoredFamily>{{{1, 0, 0, 0, 0, 0}, {12}}}));
    }
  }
}

// Field texts of every shape a number takes: signs, bare points, exponents
// with E or D, leading zeros, more digits than a double holds, the ends of
// the double range; then random ones.
std::vector<std::string> number_texts() {
  // The list includes 9007199254740993, which is 2^53 + 1 and lies halfway between two doubles,
  // and values beyond both ends of the range. No expected values are kept here; the test gets them
  // from the F-format read.
  std::vector<std::string> texts = {"0",
                                    "1",
                                    "-1",
                                    "+7",
                                    "1.",
                                    ".5",
                                    "-.5",
                                    "+.25",
                                    "0.1",
                                    "-0",
                                    "1E5",
                                    "1D5",
                                    "1e-5",
                                    "1.5E+3",
                                    "-2.5D-4",
                                    "007.250",
                                    "000000000000000000000000000001",
                                    "123456789012345678901234567890",
                                    "0.1000000000000000055511151231257827",
                                    "3.14159265358979323846264338327950288419716939937510",
                                    "9007199254740993",
                                    "1E300",
                                    "1E-300",
                                    "4.9E-324",
                                    "2.2250738585072014E-308",
                                    "1.7976931348623157E308",
                                    "1E400",
                                    "1E-400",
                                    "99999999999999999999999999999999999999999999999"};
  // The fixed seed makes a build produce the same texts on every run, so a failure can be
  // repeated. Another compiler may produce others, since the operands of + that draw numbers below
  // have no fixed order.
  std::mt19937 random(20261224);
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
    return d;
  };
  for (int k = 0; k < 3000; ++k) {
    std::string text = std::string(random() % 3 == 0 ? "-" : random() % 4 == 0 ? "+" : "");
    const int before = static_cast<int>(random() % 20), after = static_cast<int>(random() % 25);
    text += digits(before);
    // With no digits before the point, a point and at least one digit are forced, because an empty
    // text or a lone point would count as missing. With digits before it, zero digits may follow,
    // which gives forms such as "12.".
    if (before == 0 || random() % 3 != 0) text += "." + digits(before == 0 ? after + 1 : after);
    // The exponent has one to three digits, so it can reach 999 and go far past the range of a
    // double.
    if (random() % 3 == 0)
      text += std::string(random() % 2 ? "E" : "D") +
              (random() % 2   ? "-"
               : random() % 2 ? "+"
                              : "") +
              digits(1 + static_cast<int>(random() % 3));
    texts.push_back(text);
  }
  return texts;
}

// A record's numbers are converted together, yet each gives the bits the F
// field of its own width gives, whatever the widths around it.
TEST(CsvData, EveryNumberHasTheBitsOfItsOwnFField) {
  const std::vector<std::string> texts = number_texts();
  const std::size_t n = texts.size();
  // Field j of a record takes the text 7 * j places further on, modulo n, so a record mixes
  // different widths. Over n records every text passes through fields 1 and 2; field 3 gives way
  // to NA in every fifth record.
  auto text_of = [&](std::size_t record, int field) {
    const std::size_t k = (record + static_cast<std::size_t>(field) * 7) % n;
    return field == 3 && record % 5 == 0 ? std::string("NA") : texts[k];
  };
  // The first number is written with blanks on both sides, so its width must be taken after
  // trimming.
  std::string data = "ID,PO,PH,IN\n";
  for (std::size_t r = 0; r < n; ++r)
    data += std::to_string(r + 1) + ", " + text_of(r, 1) + " ," + text_of(r, 2) + "," +
            text_of(r, 3) + "\n";
  open_csv("ID PO PH IN", data);
  // The reader is used directly because these PO values are arbitrary numbers, which family
  // assembly would refuse as position codes.
  CsvReader reader(kData, csv_layout());
  int mismatches = 0;
  for (std::size_t r = 0; r < n; ++r) {
    int missing = 0;
    std::string problem;
    ASSERT_EQ(reader.next(static_cast<int>(r + 1), missing, problem), CsvOutcome::record)
        << problem;
    EXPECT_EQ(missing, r % 5 == 0 ? 1 : 0);
    for (int j = 1; j <= 3; ++j) {
      const std::string text = text_of(r, j);
      if (text == "NA") continue;
      double expected = 0;
      // The reference format is as wide as the text: "-2.5D-4" is read under (F7.0).
      ASSERT_EQ(io::read_internal(text, "(F" + std::to_string(text.size()) + ".0)", expected),
                io::ReadOutcome::record)
          << text;
      // Slot 0 holds the ID, so slots 1 to 3 are PO, PH and IN.
      const double got = field_.value[j];
      // Bits are compared because == would accept 0 for -0. The counter rises only on a
      // difference, and at most ten are printed; the check after the loop still sees the full
      // number.
      if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected) &&
          ++mismatches <= 10)
        ADD_FAILURE() << "'" << text << "': " << got << " against " << expected;
    }
  }
  io::close(kData);
  io::close(kTerse);
  EXPECT_EQ(mismatches, 0);
}

TEST(CsvData, TheFmCardTakesCsvInAnyCaseAndListsItsFields) {
  transform::empty_store(transform::library_store());
  initfm();
  free_slots();
  const auto dir = test::scratch_dir();
  io::open(kTerse, (dir / "prolix.txt").string(), io::OpenStatus::unknown);
  // No data file is needed: the card alone fills the variable table and the CSV layout. The
  // listing shows the format as (CSV), however it was typed.
  ASSERT_TRUE(fmcard(" ( csv ) ID PO PH", kTerse, kTerse));
  io::close(kTerse);
  EXPECT_EQ(field_count(), 3);
  const std::string prolix = test::read_file(dir / "prolix.txt");
  EXPECT_NE(prolix.find("INPUT FORMAT:       (CSV)"), std::string::npos) << prolix;
  EXPECT_NE(prolix.find("PH            (CSV)          2"), std::string::npos) << prolix;
  EXPECT_NE(prolix.find("ID            (CSV)          2   ID: TEXT, COMPARED AS TEXT"), std::string::npos)
      << prolix;

  free_slots();
  io::open(kTerse, (dir / "mapped.txt").string(), io::OpenStatus::unknown);
  ASSERT_TRUE(fmcard(" (CSV ;) ID PO PH=\"body mass\"", kTerse, kTerse));
  io::close(kTerse);
  EXPECT_EQ(csv_layout().delimiter, csv::Delimiter::semicolon);
  // The columns are indexed in card order from 0, so PH is 2; the name is kept without its quotes.
  EXPECT_EQ(csv_layout().columns[2], "body mass");
  EXPECT_NE(test::read_file(dir / "mapped.txt").find("PH            (CSV)          2   FROM COLUMN body mass"),
            std::string::npos);
}

TEST(CsvData, TheFmCardRefusesAMappingItCannotRead) {
  const auto dir = test::scratch_dir();
  struct Case {
    const char* card;
    const char* message;
  };
  // In the first card the blank after = ends the mapping, so PO is not taken as the column name.
  // The last card shows that = is accepted only with a CSV format; under F fields it is an illegal
  // delimiter.
  for (const Case& c : {Case{" (CSV) ID= PO PH", "A COLUMN NAME MUST FOLLOW ="},
                        Case{" (CSV) ID=\"fam PO PH", "COLUMN NAME WITHOUT ITS CLOSING QUOTE"},
                        Case{" (CSV) ID=\"\" PO PH", "EMPTY COLUMN NAME AFTER ="},
                        Case{" (CSV |) ID PO PH", "ILLEGAL FORMAT SPECIFICATION"},
                        Case{" (F4.0,F1.0,F4.0) ID=fam PO PH", "ILLEGAL DELIMITER BETWEEN VARIABLE NAMES"}}) {
    transform::empty_store(transform::library_store());
    initfm();
    free_slots();
    io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
    // A bad card is reported by the return value and a message on the unit, not by a stop.
    EXPECT_FALSE(fmcard(c.card, kTerse, kTerse)) << c.card;
    io::close(kTerse);
    EXPECT_NE(test::read_file(dir / "terse.txt").find(c.message), std::string::npos)
        << c.card << "\n" << test::read_file(dir / "terse.txt");
  }
}

}  // namespace
}  // namespace loomkin::input
