#include "input/data_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/stop.h"
#include "input/family_assembly.h"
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
constexpr int kProlix = 47;

// The variable table as the FM card leaves it, for a fresh job.
void describe_record(std::string_view fm_card, int prolix) {
  initfm();
  free_slots();
  ASSERT_TRUE(fmcard(fm_card, prolix, prolix));
}

constexpr std::string_view kFamiliesCard = " (F4.0,1X,I1,1X,F6.2,1X,F5.1) ID PO PH IN";

class DataReader : public ::testing::Test {
protected:
  void SetUp() override {
    transform::empty_store(transform::library_store());
    terse_ = test::scratch_dir() / "terse.txt";
    io::open(kTerse, terse_.string(), io::OpenStatus::unknown);
    io::open(kProlix, (terse_.parent_path() / "prolix.txt").string(), io::OpenStatus::unknown);
  }
  void TearDown() override {
    io::close(kData);
    io::close(kTerse);
    io::close(kProlix);
  }
  DataCounts read(const char *fixture) {
    io::open(kData, std::string(LOOMKIN_TEST_DATA "/data/") + fixture,
             io::OpenStatus::old_file);
    return readat(kData, kTerse);
  }
  DataCounts read_content(const std::string &content) {
    const auto file = terse_.parent_path() / "data.txt";
    test::write_file(file, content);
    io::open(kData, file.string(), io::OpenStatus::old_file);
    return readat(kData, kTerse);
  }
  std::string terse() {
    io::flush(kTerse);
    return test::read_file(terse_);
  }
  std::filesystem::path terse_;
};

TEST_F(DataReader, AssemblesTheFixtureFamilies) {
  describe_record(kFamiliesCard, kProlix);
  ASSERT_TRUE(transform::txcard(" IF (PO EQ 4) REJECT", kTerse));
  DataCounts c = read("families.dat");
  EXPECT_EQ(c.records, 14);
  EXPECT_EQ(c.blank_check, 2); // PH blank in record 6, ID blank in record 11
  EXPECT_EQ(c.transformation,
            2); // PO 4 in records 8 and 14 never reaches the assembler
  EXPECT_EQ(c.missing_fields, 6);
  EXPECT_EQ(c.processed, 10);
  // Family 3: the indexed child first, then the two without index in record
  // order; ID 2 comes back after ID 3 and starts a fourth family.
  EXPECT_EQ(stored_families(),
            (std::vector<StoredFamily>{
                {{1, 1, 1, 0, 2, 2}, {10.5f, 1.5f, 11, 20, 21.25f, 2, 3}},
                {{0, 0, 1, 1, 0, 0}, {30, 4}},
                {{0, 0, 0, 0, 3, 1}, {8, 5, 7, 8.5f}},
                {{1, 1, 0, 0, 1, 1}, {40, 8, 41, 9}}}));
  // Records 12 and 13 carry the ID of family 2 after family 3 (record 14
  // never reaches the assembler): the summary warns about them.
  EXPECT_EQ(c.not_grouped, 2);
  EXPECT_EQ(c.first_not_grouped, 12);
  EXPECT_EQ(terse(), "\n\n TOTAL INPUT RECORDS         =     14\n"
                     "          REJECTED BY:\n"
                     "              BLANK CHECK    =      2\n"
                     "              TRANSFORMATION =      2\n"
                     "          MISSING FIELDS     =      6\n"
                     "          PROCESSED RECORDS  =     10\n"
                     "\n"
                     " ** WARNING: 2 RECORDS NOT GROUPED BY FAMILY: THEIR ID IS THAT OF AN EARLIER "
                     "FAMILY (FIRST: RECORD 12) **\n"
                     " ** A FAMILY IS A RUN OF CONSECUTIVE RECORDS WITH ONE ID: SORT THE FILE BY "
                     "FAMILY **\n"
                     "\n");
}

struct GroupingCase {
  const char *what;
  std::string_view card;
  std::string data;
  int not_grouped;
  int first;
};

TEST_F(DataReader, RecordsOfAnEarlierFamilysIdAreCountedAndWarnedAbout) {
  const std::string_view numeric = " (F2.0,1X,F1.0,1X,F4.1) ID PO PH";
  const GroupingCase cases[] = {
      {"families together", numeric, " 1 1 10.0\n 1 2 11.0\n 2 1 12.0\n 2 3 13.0\n", 0, 0},
      {"sorted by position", numeric,
       " 1 1 10.0\n 2 1 11.0\n 1 2 12.0\n 2 2 13.0\n 1 3 14.0\n 2 3 15.0\n", 4, 3},
      // The first run of ID 1 stores nothing, so its records do form one family.
      {"an earlier run that stored nothing", numeric, " 1 1\n 2 1 11.0\n 1 2 12.0\n", 0, 0},
      // A rejected record of the returning ID counts too: it belongs there.
      {"a returning ID with a missing phenotype", numeric,
       " 1 1 10.0\n 2 1 11.0\n 1 2\n 1 3 12.0\n", 2, 3},
      {"character IDs", " (A1,1X,F1.0,1X,F4.1) ID PO PH", "A 1 10.0\nB 1 11.0\nA 2 12.0\n", 1, 3},
  };
  for (const GroupingCase &c : cases) {
    SetUp();
    describe_record(c.card, kProlix);
    DataCounts counts = read_content(c.data);
    EXPECT_EQ(counts.not_grouped, c.not_grouped) << c.what;
    EXPECT_EQ(counts.first_not_grouped, c.first) << c.what;
    const bool warned = terse().find("NOT GROUPED") != std::string::npos;
    EXPECT_EQ(warned, c.not_grouped > 0) << c.what;
    if (c.not_grouped > 0) {
      EXPECT_NE(terse().find(std::to_string(c.not_grouped) + " RECORDS NOT GROUPED BY FAMILY: "
                             "THEIR ID IS THAT OF AN EARLIER FAMILY (FIRST: RECORD " +
                             std::to_string(c.first) + ")"),
                std::string::npos)
          << c.what << terse();
    }
    TearDown();
  }
}

TEST_F(DataReader, CharacterIdsAndDecimalPointsInIntegerFields) {
  describe_record(" (A3,I1,I4) ID PO PH", kProlix);
  DataCounts c = read("character_ids.dat");
  EXPECT_EQ(c.records, 4);
  EXPECT_EQ(c.processed, 4);
  EXPECT_EQ(c.missing_fields, 0);
  // A blank character ID is a value (blanks), not a missing field.
  EXPECT_EQ(stored_families(),
            (std::vector<StoredFamily>{{{1, 0, 0, 0, 1, 0}, {12, 12.5f}},
                                       {{0, 0, 0, 0, 1, 0}, {7}},
                                       {{1, 0, 0, 0, 0, 0}, {5}}}));
  char id[8];
  std::memcpy(id, &field_.value[0], 8);
  EXPECT_EQ(std::string(id, 8), "        ");
}

// Each field's value is what libf2c's internal read of its text under its
// conversion format gives, bit for bit, whatever way the number is written.
TEST_F(DataReader, FieldsGetTheBitsOfAnInternalReadUnderTheirFormats) {
  describe_record(" (F4.0,1X,I1,1X,F9.3,1X,F 8.2,1X,A4) ID PO PH IN TAG", kProlix);
  const char *texts[] = {"   12.5", " -1.5E2", "1 2 3 4", "+.000125", "  1.5-1", " 12,5  ",
                         "-0000.0", "   999.0", " 1D+03 ", "9876543", "  -.5e-3", "0 0.05"};
  for (const char *ph : texts) {
    for (const char *in : {"  1.25", "12345678", " 3.e1", " -0"}) {
      char record[64];
      std::snprintf(record, sizeof record, "   7 1 %9.9s %8.8s AB\r\n", ph, in);
      read_content(record);
      io::close(kData);
      for (int j = 3; j <= 5; ++j) {
        const std::span<char, kFieldTextWidth> text = field_text(j);
        std::string format(field_format(j).data(), field_format(j).size());
        format.erase(format.find_last_not_of(' ') + 1);
        double expected = 0.0;
        io::CharField bytes(reinterpret_cast<char *>(&expected), sizeof expected);
        const std::string_view field(text.data(), text.size());
        const io::ReadOutcome read = j == 5 ? io::read_internal(field, format, bytes)
                                            : io::read_internal(field, format, expected);
        ASSERT_EQ(read, io::ReadOutcome::record) << record;
        EXPECT_EQ(std::memcmp(&expected, &field_.value[j - 1], sizeof expected), 0)
            << "field " << j << " of " << record << ": " << field_.value[j - 1] << " against "
            << expected;
      }
    }
  }
}

TEST_F(DataReader, AnEmptyFileGivesNoFamily) {
  describe_record(kFamiliesCard, kProlix);
  DataCounts c = read("empty.dat");
  EXPECT_EQ(c.records, 0);
  EXPECT_EQ(famdat_.nfam, 0);
  EXPECT_NE(terse().find("TOTAL INPUT RECORDS         =      0"),
            std::string::npos);
}

// Records of two lines: a file cut after the first line of its last record
// counts that record and says so; a whole last record is read as usual.
TEST_F(DataReader, AFileEndingInsideItsLastRecordCountsAndReportsIt) {
  describe_record(" (F4.0,1X,I1,/,F6.2) ID PO PH", kProlix);
  const auto data = test::scratch_dir() / "cut.dat";
  const std::string whole = "   1 1\n 10.00\n   1 3\n 12.00\n";
  struct Case {
    std::string file;
    int records;
    int incomplete;
  } cases[] = {{whole, 2, 0}, {whole + "   2 3\n", 3, 1}, {whole + "   2 3", 3, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    test::write_file(data, c.file);
    io::open(kTerse, terse_.string(), io::OpenStatus::unknown);
    io::open(kData, data.string(), io::OpenStatus::old_file);
    const DataCounts counts = readat(kData, kTerse);
    EXPECT_EQ(counts.records, c.records);
    EXPECT_EQ(counts.incomplete, c.incomplete);
    EXPECT_EQ(counts.processed, 2);
    EXPECT_EQ(stored_families(), (std::vector<StoredFamily>{{{1, 0, 0, 0, 1, 0}, {10, 12}}}));
    const std::string message = "** DATA FILE " + data.string() +
                                " ENDS INSIDE RECORD 3: THE RECORD IS INCOMPLETE AND NOT USED **";
    EXPECT_EQ(terse().find(message) != std::string::npos, c.incomplete == 1) << terse();
    EXPECT_EQ(terse().find("              INCOMPLETE     =      1\n"
                           "          MISSING FIELDS     =") != std::string::npos,
              c.incomplete == 1)
        << terse();
  }
}

TEST_F(DataReader, AnInvalidNumberNamesTheFileAndTheRecord) {
  describe_record(kFamiliesCard, kProlix);
  try {
    read("bad_number.dat");
    FAIL() << "no stop";
  } catch (const host::Stop &stop) {
    EXPECT_NE(std::string(stop.what())
                  .find("bad_number.dat, RECORD 2: FIELD PH = ' 1x.50'"),
              std::string::npos)
        << stop.what();
  }
  EXPECT_NE(
      terse().find("RECORD 2: FIELD PH = ' 1x.50' IS NOT VALID UNDER (F6.2)"),
      std::string::npos)
      << terse();
  EXPECT_EQ(terse().find("TOTAL INPUT RECORDS"), std::string::npos);
}

// A coding error found by family assembly (here a position code 7) names the
// file and the record, in the terse report and on the console.
TEST_F(DataReader, ACodingErrorNamesTheFileAndTheRecord) {
  describe_record(kFamiliesCard, kProlix);
  const auto file = terse_.parent_path() / "bad_position.dat";
  test::write_file(file, "   1 1  10.50  1.5\n   1 7  20.00  2.0\n");
  io::open(kData, file.string(), io::OpenStatus::old_file);
  EXPECT_THROW(readat(kData, kTerse), host::Stop);
  const std::string where = "** IN DATA FILE " + file.string() + ", RECORD 2 **";
  EXPECT_NE(terse().find("INVALID POSITION CODE"), std::string::npos) << terse();
  EXPECT_NE(terse().find(where), std::string::npos) << terse();
}

} // namespace
} // namespace loomkin::input
