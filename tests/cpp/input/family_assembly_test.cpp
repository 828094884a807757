/*
 * Exercises the family assembler through its two entrances: records handed over one by one, and
 * values read from named slots of the variable table. A run goes start, records, finish; a family
 * is closed by a record with another ID or by the finish, so the last one is stored only after the
 * finish call. Results are read back from the shared family area, and errors are checked both in
 * the thrown stop and in the report file open on the unit. Since the area and the unit are global,
 * the fixture opens the report and restarts the assembly before each test.
 */
#include "input/family_assembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "host/stop.h"
#include "input/stored_families.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::input {
namespace {

constexpr int kUnit = 40;
constexpr double kMissing = -1e300;  // stands for a missing field in the tables below

// Builds one individual: family ID, position code (1 father, 2 mother, 3 child), phenotype, index.
// A field equal to kMissing is left empty; the exact comparison works because the constant is
// passed through unchanged.
IndividualRecord record(double id, double po, double ph, double in = kMissing) {
  auto field = [](double v) { return v == kMissing ? std::optional<double>() : v; };
  IndividualRecord r;
  // The ID is a number here, a double holding characters when the flag is true, or a text in the
  // third member.
  if (id != kMissing) r.id = FamilyId{id, false, {}};
  r.position = field(po);
  r.phenotype = field(ph);
  r.index = field(in);
  return r;
}

// Compares the whole list, so a family too many, a different order or a misplaced value fails as
// well as a wrong number.
void expect_families(const std::vector<StoredFamily>& expected) {
  EXPECT_EQ(stored_families(), expected);
}

// Keeps a report open on the unit for the whole test, so several stops in one test add to the same
// file.
class FamilyAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    report_ = test::scratch_dir() / "terse.txt";
    io::open(kUnit, report_.string(), io::OpenStatus::unknown);
    FamilyAreaWriter().family_count() = 123;  // start_assembly must clear it
    start_assembly();
  }
  void TearDown() override { io::close(kUnit); }

  // Feeds the records in order without finishing, so the last family is still open on return. A
  // stop passes through to the caller and leaves the remaining records unread.
  void take(const std::vector<IndividualRecord>& records,
            std::vector<RecordOutcome>* outcomes = nullptr) {
    for (const auto& r : records) {
      RecordOutcome o = assemble_record(r, kUnit);
      if (outcomes) outcomes->push_back(o);
    }
  }
  // The stop's console label and the report written so far.
  std::string report() {
    // The unit is still open, so what was written must be flushed before the file is read by its
    // path.
    io::flush(kUnit);
    return test::read_file(report_);
  }

  std::filesystem::path report_;
};

TEST_F(FamilyAssembly, StoresVariablesInOrderWhateverTheRecordOrder) {
  // F1: father, child, mother, child; F2: mother only.
  take({record(1, 1, 10.5, 1.5), record(1, 3, 20, 2), record(1, 2, 11, kMissing),
        record(1, 3, 21, 3), record(2, 2, 30, 4)});
  finish_assembly(kUnit);
  // Counts are father, father's index, mother, mother's index, children, children's indexes.
  // Values follow the same order: in F1 the father gives 10.5 and 1.5, the mother 11, then come
  // both children's phenotypes 20 and 21, and last their indexes 2 and 3.
  expect_families(
      {{{1, 1, 1, 0, 2, 2}, {10.5f, 1.5f, 11, 20, 21, 2, 3}}, {{0, 0, 1, 1, 0, 0}, {30, 4}}});
}

TEST_F(FamilyAssembly, ChildrenWithoutIndexFollowTheOthers) {
  take({record(7, 3, 1, 101), record(7, 3, 2), record(7, 3, 3, 103), record(7, 3, 4),
        record(7, 1, 5)});
  finish_assembly(kUnit);
  // Children 1 and 3 have an index and move ahead of 2 and 4, so the two indexes at the end (101,
  // 103) pair with the first two child phenotypes. The father was read last but is stored first.
  expect_families({{{1, 0, 0, 0, 4, 2}, {5, 1, 3, 2, 4, 101, 103}}});
}

TEST_F(FamilyAssembly, RejectsMissingIdPositionOrPhenotype) {
  std::vector<RecordOutcome> outcomes;
  take({record(1, 1, 10), record(kMissing, 2, 11), record(1, kMissing, 12), record(1, 2, kMissing),
        // a rejected record with a new ID still ends family 1
        record(2, kMissing, 13), record(1, 3, 14, kMissing)},
       &outcomes);
  finish_assembly(kUnit);
  using enum RecordOutcome;
  // A missing index is no reason to reject: the first and last records have none and are taken.
  EXPECT_EQ(outcomes,
            (std::vector<RecordOutcome>{taken, rejected, rejected, rejected, rejected, taken}));
  // The same ID after another one starts a new family; ID 2 stored nothing.
  expect_families({{{1, 0, 0, 0, 0, 0}, {10}}, {{0, 0, 0, 0, 1, 0}, {14}}});
}

// Only neighbouring records are compared, so ID 5 gives two families, one on each side of ID 3;
// input that is not sorted by family splits it.
TEST_F(FamilyAssembly, UnsortedIdsFormOneFamilyPerRun) {
  take({record(5, 1, 1), record(5, 3, 2), record(3, 2, 3), record(5, 2, 4), record(9, 3, 5, 6)});
  finish_assembly(kUnit);
  expect_families({{{1, 0, 0, 0, 1, 0}, {1, 2}},
                   {{0, 0, 1, 0, 0, 0}, {3}},
                   {{0, 0, 1, 0, 0, 0}, {4}},
                   {{0, 0, 0, 0, 1, 1}, {5, 6}}});
}

TEST_F(FamilyAssembly, OnlyRejectedRecordsStoreNoFamily) {
  // Both IDs open a family, but neither record is taken, so there is nothing to store and no empty
  // family may be counted.
  take({record(1, 1, kMissing), record(2, kMissing, 1)});
  finish_assembly(kUnit);
  EXPECT_EQ(famdat_.nfam, 0);
}

TEST_F(FamilyAssembly, RoundsPositionCodesAndStoresSinglePrecision) {
  // 2.6 rounds to 3, a child, and 0.5 rounds up to 1, a father. The father's value therefore comes
  // first although his record is second.
  take({record(1, 2.6, 0.1), record(1, 0.5, 1.0 / 3)});
  finish_assembly(kUnit);
  expect_families({{{1, 0, 0, 0, 1, 0}, {float(1.0 / 3), 0.1f}}});
}

TEST_F(FamilyAssembly, CharacterIdsCompareByTheirCharacters) {
  auto id = [](const char* text) {
    double v;
    char bytes[8];
    // Short texts are padded with blanks to the eight bytes of a double, so that equal texts give
    // equal bits; a text here must not exceed eight characters.
    std::memset(bytes, ' ', 8);
    std::memcpy(bytes, text, std::strlen(text));
    std::memcpy(&v, bytes, 8);
    return FamilyId{v, true, {}};
  };
  IndividualRecord a = record(0, 1, 1), b = record(0, 3, 2), c = record(0, 3, 3);
  a.id = id("AB");
  b.id = id("AB");
  c.id = id("AC");
  take({a, b, c});
  finish_assembly(kUnit);
  expect_families({{{1, 0, 0, 0, 1, 0}, {1, 2}}, {{0, 0, 0, 0, 1, 0}, {3}}});
}

// Records that must stop the assembly, with a fragment expected in the report and one expected on
// the console. They are separate because the two print numbers differently: family 4 is " 4." in
// the report and "4" on the console.
struct CodingErrorCase {
  const char* name;
  std::vector<IndividualRecord> records;
  const char* report_text;
  const char* console_text;
};

class FamilyAssemblyCodingError : public FamilyAssembly,
                                  public ::testing::WithParamInterface<CodingErrorCase> {};

TEST_P(FamilyAssemblyCodingError, WritesTheRecordAndStops) {
  const CodingErrorCase& c = GetParam();
  // The stop may come from a record or from the finish, so both calls are inside the try.
  try {
    take(c.records);
    finish_assembly(kUnit);
    // FAIL leaves the test here, so the report is searched only after a stop.
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_EQ(stop.text(), "");
    // The console line repeats the record of the terse report.
    const std::string what = stop.what();
    EXPECT_TRUE(what.starts_with("LOOMKIN: CODING ERROR IN DATA FILE: ")) << what;
    // The console label already names the data file error, so the record quoted after it must not
    // say it again.
    EXPECT_EQ(what.find("ERROR IN DATA FILE: ** ERROR IN DATA FILE"), std::string::npos) << what;
    EXPECT_NE(what.find(c.console_text), std::string::npos) << what;
  }
  EXPECT_NE(report().find(c.report_text), std::string::npos) << report();
}

// Child k has phenotype k and, if indexed, index k. The first child's zeros are real values, not
// missing ones.
std::vector<IndividualRecord> children(double id, int n, bool indexed) {
  std::vector<IndividualRecord> records;
  for (int k = 0; k < n; ++k) records.push_back(record(id, 3, k, indexed ? k : kMissing));
  return records;
}

// The children of a family whose ID is a text (a CSV file's), of any length.
std::vector<IndividualRecord> children_of(const std::string& id, int n) {
  std::vector<IndividualRecord> records = children(0, n, false);
  for (IndividualRecord& r : records) r.id = FamilyId{0, false, id};
  return records;
}

// Takes the first list by value and extends that copy, so calls can be nested and the callers'
// lists stay unchanged.
std::vector<IndividualRecord> joined(std::vector<IndividualRecord> a,
                                     const std::vector<IndividualRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The limits are 15 children and 30 values per family. Ten children without index and six with one
// make 16 children, though neither group is too large alone. Sixteen indexed children break both
// limits and are reported as too many children. A position of 0.4 rounds to 0, which is no
// position, and 1e39 is beyond the largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    FamilyAssemblyCodingError,
    ::testing::Values(
        CodingErrorCase{"InvalidPosition",
                        {record(1, 0.4, 1)},
                        "** INVALID POSITION CODE **",
                        "** INVALID POSITION CODE ** 0.4"},
        CodingErrorCase{"SecondMother",
                        {record(4, 2, 1), record(4, 2, 2)},
                        "HAS >1 FATHER OR MOTHER",
                        "FAMILY 4 HAS >1 FATHER OR MOTHER"},
        CodingErrorCase{"SixteenChildren", children(4, 16, false), "FAMILY  4. HAS > 15 KIDS",
                        "FAMILY 4 HAS > 15 KIDS"},
        CodingErrorCase{"SixteenChildrenOfATextId", children_of("FAMILYBIG001", 16),
                        "FAMILY FAMILYBIG001 HAS > 15 KIDS", "FAMILY FAMILYBIG001 HAS > 15 KIDS"},
        CodingErrorCase{"SixteenIndexedChildren", children(4, 16, true), "HAS > 15 KIDS",
                        "FAMILY 4 HAS > 15 KIDS"},
        CodingErrorCase{"PendingChildrenCount",
                        joined(children(4, 10, false), children(4, 6, true)), "KIDS",
                        "FAMILY 4 HAS > 15 KIDS"},
        // 32 values: refused whichever record passes the bound.
        CodingErrorCase{"IndexedParentsBeforeFourteenIndexedChildren",
                        joined({record(4, 1, 1, 1), record(4, 2, 2, 2)}, children(4, 14, true)),
                        "FAMILY  4. HAS > 30 VALUES", "FAMILY 4 HAS > 30 VALUES"},
        CodingErrorCase{"IndexedParentsAfterFourteenIndexedChildren",
                        joined(children(4, 14, true), {record(4, 1, 1, 1), record(4, 2, 2, 2)}),
                        "FAMILY  4. HAS > 30 VALUES", "FAMILY 4 HAS > 30 VALUES"},
        CodingErrorCase{
            "FatherBetweenChildren",
            joined(children(4, 8, true), joined({record(4, 1, 1, 1)}, children(4, 7, true))),
            "FAMILY  4. HAS > 30 VALUES", "FAMILY 4 HAS > 30 VALUES"},
        CodingErrorCase{"HugeValue",
                        {record(1, 1, 1e39)},
                        "SINGLE-PRECISION RANGE",
                        "FAMILY 1 HAS A VALUE OUTSIDE THE SINGLE-PRECISION RANGE: 1e+39"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FamilyAssembly, InvalidPositionReportsTheCodeAsRead) {
  EXPECT_THROW(take({record(1, 0.4, 1)}), host::Stop);
  // The report shows the code before rounding and without a leading zero, where the console has
  // 0.4.
  EXPECT_NE(report().find("** INVALID POSITION CODE **  .4"), std::string::npos) << report();
}

// The bounds hold for the family as a whole: the same records are taken in
// any order.
TEST_F(FamilyAssembly, FamiliesAtTheBoundsAreStoredWhateverTheOrder) {
  // Parents without index add one value each: 2 + 14 * 2 = 30, exactly the limit.
  const std::vector<IndividualRecord> parents = {record(1, 1, 1), record(1, 2, 2)};
  const std::vector<std::vector<IndividualRecord>> orders = {
      joined(parents, children(1, 14, true)),  // 30 values
      joined(children(1, 14, true), parents),
      joined(children(1, 7, true), joined(parents, children(1, 7, true))),
      children(1, 15, true),  // 30 values without parents
  };
  for (const auto& records : orders) {
    // Each order reuses the same family ID, so the area must be cleared to leave one family per
    // round.
    start_assembly();
    take(records);
    finish_assembly(kUnit);
    const auto got = stored_families();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].values.size(), 30u);
  }
}

TEST_F(FamilyAssembly, FamiliesAtTheChildrenBoundAreStored) {
  // 15 children without index; 13 indexed children with both parents
  // indexed: 30 values.
  take(joined(children(1, 15, false),
              joined({record(2, 1, 1, 1), record(2, 2, 2, 2)}, children(2, 13, true))));
  finish_assembly(kUnit);
  auto got = stored_families();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].counts, (std::array<int, 6>{0, 0, 0, 0, 15, 0}));
  EXPECT_EQ(got[1].counts, (std::array<int, 6>{1, 1, 1, 1, 13, 13}));
  EXPECT_EQ(got[1].values.size(), 30u);
}

// A full area is legal; the stop comes with the first family or value beyond it, and what was
// stored before must remain intact.
TEST_F(FamilyAssembly, CapacityStopsKeepTheAreaConsistent) {
  // Family f is stored when record f + 1 arrives, so the loop alone leaves the last family open.
  for (int f = 1; f <= kMaxFamilies; ++f) take({record(f, 1, f)});
  take({record(kMaxFamilies + 1, 1, 0)});  // ends family 5000
  EXPECT_EQ(famdat_.nfam, kMaxFamilies);
  // The stop says how to run a larger job, on the console and in the report.
  const std::string larger = "LARGER JOBS RUN WITHOUT THIS LIMIT: loomkin 3a|3b";
  try {
    finish_assembly(kUnit);
    ADD_FAILURE() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_NE(std::string(stop.what()).find(larger), std::string::npos) << stop.what();
  }
  EXPECT_EQ(famdat_.nfam, kMaxFamilies);
  EXPECT_NE(report().find("** MAXIMUM NUMBER OF FAMILIES="), std::string::npos);
  EXPECT_NE(report().find("** " + larger), std::string::npos) << report();
  // Each family has one value, its own number, so the last stored value sits at index kMaxFamilies
  // - 1.
  EXPECT_EQ(famdat_.x[kMaxFamilies - 1], float(kMaxFamilies));

  // Assembly can start again after a stop; the second half fills the values instead of the
  // families.
  start_assembly();
  // 1000 families of 20 values (two parents, eight indexed children).
  auto family = [](int id) {
    return joined({record(id, 1, 1, 1), record(id, 2, 2, 2)}, children(id, 8, true));
  };
  for (int f = 1; f <= 1000; ++f) take(family(f));
  // Closes family 1000, which brings the area to 1000 * 20 = 20000 values. The single value of
  // family 1001 is then one too many at the finish.
  take({record(1001, 1, 5)});
  EXPECT_EQ(famdat_.nfam, 1000);
  EXPECT_THROW(finish_assembly(kUnit), host::Stop);
  EXPECT_EQ(famdat_.nfam, 1000);
  EXPECT_NE(report().find("** MAXIMUM NUMBER OF OBSERVATIONS="), std::string::npos);
  // The first stop already wrote the advice to this report, so the search begins at the
  // observations message to find the second one.
  EXPECT_NE(report().find(larger, report().find("OBSERVATIONS=")), std::string::npos);
}

// The assembler on the variable table: slots found by name (the last of a
// name wins), missing values by each slot's missing code.
class FamilyAssemblyFromTable : public FamilyAssembly {
 protected:
  // Replaces the whole table; slots are numbered from 1 in the order given.
  void define(std::initializer_list<std::pair<const char*, FieldType>> names) {
    free_slots();
    int slot = 0;
    for (auto [name, type] : names) table_slots().define(++slot, name, type);
  }
  // Values are given in slot order, and slot n is element n - 1 of the array. Returns 0 for a
  // record taken and 1 for one rejected.
  int take_values(std::initializer_list<double> values) {
    int slot = 0;
    for (double v : values) field_.value[slot++] = v;
    return pxfamr(AssemblyMode::record, kUnit);
  }
  // The start call looks up the variables itself, so a bad table stops there before a record is
  // read. An empty result means that no stop occurred.
  std::string stop_label(std::initializer_list<std::pair<const char*, FieldType>> names) {
    define(names);
    try {
      pxfamr(AssemblyMode::start, kUnit);
    } catch (const host::Stop& stop) {
      return stop.what();
    }
    return "";
  }
};

TEST_F(FamilyAssemblyFromTable, TakesTheFourVariablesByName) {
  using enum FieldType;
  define({{"PH", real}, {"ID", real}, {"X", real}, {"PO", integer}, {"IN", real}, {"ID", real}});
  // Element 4 belongs to slot 5. The other slots keep 999 as their missing code, which is why 999
  // is a valid index below but rejects a record as PH or ID.
  field_.missv[4] = -1;  // IN's missing code
  FamilySlots found = pxinit(kUnit);
  EXPECT_EQ(found.id, 6);
  EXPECT_EQ(found.po, 4);
  EXPECT_EQ(found.ph, 1);
  EXPECT_EQ(found.in, 5);
  ASSERT_EQ(pxfamr(AssemblyMode::start, kUnit), 0);
  EXPECT_EQ(famdat_.nfam, 0);
  EXPECT_EQ(take_values({10, 0, 0, 1, 999, 1}), 0);  // father, index 999 is a value here
  EXPECT_EQ(take_values({999, 0, 0, 3, 2, 1}), 1);   // PH missing
  EXPECT_EQ(take_values({11, 0, 0, 3, -1, 1}), 0);   // child without index
  EXPECT_EQ(take_values({12, 0, 0, 3, 5, 999}), 1);  // ID missing
  EXPECT_EQ(take_values({13, 0, 0, 2, 6, 2}), 0);    // mother of family 2
  EXPECT_EQ(pxfamr(AssemblyMode::finish, kUnit), 0);
  // The ID comes from slot 6, not from the zeros in slot 2. The child's -1 leaves its index out,
  // so family 1 has three values.
  expect_families({{{1, 1, 0, 0, 1, 0}, {10, 999, 11}}, {{0, 0, 1, 1, 0, 0}, {13, 6}}});
}

TEST_F(FamilyAssemblyFromTable, MissingOrCharacterFieldsAreJobFileErrors) {
  using enum FieldType;
  // The console line repeats the record and points to the report.
  auto job_error = [this](const char* record) {
    // The argument carries the closing quote of the variable name, since the text after it differs
    // between the two kinds of error.
    return "LOOMKIN: ERROR IN JOB FILE: ** VARIABLE \"" + std::string(record) +
           " ** -- SEE THE TERSE REPORT " + report_.string();
  };
  EXPECT_EQ(stop_label({{"PO", real}, {"PH", real}}), job_error("ID\" NOT FOUND IN FM CARD"));
  EXPECT_EQ(stop_label({{"ID", real}, {"PH", real}}), job_error("PO\" NOT FOUND IN FM CARD"));
  // PHX does not serve as PH: the whole name must match.
  EXPECT_EQ(stop_label({{"ID", real}, {"PO", real}, {"PHX", real}}),
            job_error("PH\" NOT FOUND IN FM CARD"));
  // A character ID is accepted, and IN may be absent; the other variables must be numeric when
  // present.
  EXPECT_EQ(stop_label({{"ID", character}, {"PO", real}, {"PH", real}}), "");
  EXPECT_EQ(stop_label({{"ID", real}, {"PO", real}, {"PH", character}}),
            job_error("PH\" MUST BE A NUMERIC FIELD"));
  EXPECT_EQ(stop_label({{"ID", real}, {"PO", real}, {"PH", real}, {"IN", character}}),
            job_error("IN\" MUST BE A NUMERIC FIELD"));
  // The unit stayed open through the stops above, so one report holds the records of them all.
  std::string text = report();
  for (const char* record : {" ** VARIABLE \"ID\" NOT FOUND IN FM CARD **",
                             " ** VARIABLE \"PO\" NOT FOUND IN FM CARD **",
                             " ** VARIABLE \"PH\" NOT FOUND IN FM CARD **",
                             " ** VARIABLE \"PH\" MUST BE A NUMERIC FIELD **",
                             " ** VARIABLE \"IN\" MUST BE A NUMERIC FIELD **"})
    EXPECT_NE(text.find(record), std::string::npos) << record;
}

}  // namespace
}  // namespace loomkin::input
