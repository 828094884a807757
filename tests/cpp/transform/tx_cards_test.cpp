/*
 * Compiles TX card statements with txcard, applies them to records through txform, and checks the
 * resulting field values, the accept or reject verdict and the messages written. The compiled
 * statements in tx_ and the variable table in field_ are global state, so the fixture resets both
 * around each test and defines five fields anew. Within a test, cards are compiled first and then
 * run in card order on each record. Messages are read back last, since reading them closes their
 * unit.
 */
#include "transform/tx_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "transform_test_support.h"

namespace loomkin::transform {
namespace {

using test::MessageFile;

// The library's table as an FM card with the fields ID PO X3 X4 X5 (REAL,
// INT, REAL, REAL, REAL) leaves it.
class TxCards : public ::testing::Test {
 protected:
  // Fills slots 1 to 5, so a card can name slot 3 as PH or X3, and the first variable a card
  // creates lands in slot 6.
  void SetUp() override {
    reset_job_state();
    const input::VariableSlots slots = input::table_slots();
    slots.define(1, "ID", input::FieldType::real);
    slots.define(2, "PO", input::FieldType::integer);
    slots.define(3, "PH", input::FieldType::real);
    slots.define(4, "IN", input::FieldType::real);
    slots.define(5, "AGE", input::FieldType::real);
  }
  void TearDown() override { reset_job_state(); }

  // Places a record's fields in the table, transforms it and returns whether
  // it was accepted.
  bool record(std::initializer_list<double> fields) {
    // Overwrites only as many leading slots as values are given. Later slots keep what the
    // previous record or a statement left there, which the test of created variables relies on.
    std::copy(fields.begin(), fields.end(), field_.value);
    return txform(messages.kUnit);
  }

  double value(int n) const { return field_.value[n - 1]; }

  MessageFile messages;
};

TEST_F(TxCards, MeanOfTwoFieldsWithMissingValues) {
  // A missing operand makes the whole result missing: with X3 = 999 and X5 = 20 the answer is 999,
  // not the arithmetic mean 509.5.
  ASSERT_TRUE(txcard(" X5 = (X5+X3) / 2", messages.kUnit));
  EXPECT_TRUE(record({1, 1, 10, 0, 20}));
  EXPECT_EQ(value(5), 15);
  EXPECT_TRUE(record({1, 1, 999, 0, 20}));
  EXPECT_EQ(value(5), 999);
  EXPECT_TRUE(record({1, 1, 10, 0, 999}));
  EXPECT_EQ(value(5), 999);
}

TEST_F(TxCards, RejectedRecordsAreNotTransformedFurther) {
  ASSERT_TRUE(txcard(" IF (X1 EQ 2) REJECT", messages.kUnit));
  ASSERT_TRUE(txcard(" X2 = X2 * 10", messages.kUnit));
  EXPECT_TRUE(record({1, 3}));
  EXPECT_EQ(value(2), 30);
  EXPECT_FALSE(record({2, 3}));
  // The rejection ends the statements for this record, so X2 stays 3 instead of becoming 30.
  EXPECT_EQ(value(2), 3);
  EXPECT_TRUE(record({3, 1}));
  EXPECT_EQ(value(2), 10);
}

TEST_F(TxCards, StatementsSeeTheAssignmentsOfEarlierCards) {
  ASSERT_TRUE(txcard(" SUM = PH + IN", messages.kUnit));
  ASSERT_TRUE(txcard(" IF (SUM GT 10) REJECT", messages.kUnit));
  ASSERT_TRUE(txcard(" PH = SUM", messages.kUnit));
  EXPECT_TRUE(record({1, 1, 4, 5}));
  EXPECT_EQ(value(3), 9);
  EXPECT_EQ(value(6), 9);
  // SUM becomes 6 + 5 = 11, which passes the limit of 10, so the third card never copies it into
  // PH.
  EXPECT_FALSE(record({1, 1, 6, 5}));
  EXPECT_EQ(value(3), 6);
}

TEST_F(TxCards, CreatedVariableKeepsItsValueFromRecordToRecord) {
  ASSERT_TRUE(txcard(" IF (X1 GT 0) FLAG = 1", messages.kUnit));
  // Slot 6 gets its type when the card is compiled, before any record has run.
  EXPECT_EQ(field_.ftype[5], 2);
  EXPECT_TRUE(record({-1}));
  EXPECT_EQ(value(6), 999);
  EXPECT_TRUE(record({2}));
  EXPECT_EQ(value(6), 1);
  // The condition is false for -3 and record() writes slot 1 only, so FLAG still holds the 1 set
  // by the record before.
  EXPECT_TRUE(record({-3}));
  EXPECT_EQ(value(6), 1);
}

TEST_F(TxCards, CardWithoutDestinationIsRefused) {
  EXPECT_FALSE(txcard(" X1 + X2", messages.kUnit));
  EXPECT_FALSE(txcard(" X1 +", messages.kUnit));
  EXPECT_EQ(messages.lines(),
            (std::vector<std::string>{" ** INVALID DESTINATION VARIABLE IN TX CARD **",
                                      " EXAMPLE:     X5 = (X5+X3) / 2", " MISSING OPERAND",
                                      " ** SYNTAX ERROR IN EXPRESSION **"}));
  // The bare expression stays saved and changes nothing.
  EXPECT_EQ(tx_.tokens[0], 0);
  EXPECT_TRUE(record({1, 2, 3, 4, 5}));
  EXPECT_EQ(value(1), 1);
  EXPECT_EQ(value(2), 2);
}

TEST_F(TxCards, WithoutCardsEveryRecordIsAcceptedUnchanged) {
  EXPECT_TRUE(record({1, 2, 3, 999, 5}));
  EXPECT_EQ(value(4), 999);
}

TEST_F(TxCards, MissingConditionStopsNamingTheStatement) {
  ASSERT_TRUE(txcard(" PH = 1", messages.kUnit));
  ASSERT_TRUE(txcard(" IF (X4) PH = 2", messages.kUnit));
  // Statement 1 runs normally; statement 2 has the missing X4 as its whole condition, which stops
  // the run instead of counting as false.
  EXPECT_EQ(test::stop_reason([&] { record({1, 1, 1, 999}); }), "TXFORM: ERROR");
  EXPECT_EQ(messages.lines(),
            (std::vector<std::string>{" ** ERROR IN EVALUATION OF CONDITION **",
                                      " EVALUATION TIME ERROR IN TX FUNCTION # 2"}));
}

// A reader that meets a value a TX card cannot use (a CSV file's text ID)
// names the first card that reads or writes the variable.
TEST_F(TxCards, TellsTheFirstCardThatUsesAVariable) {
  ASSERT_TRUE(txcard(" SUM = PH + IN", messages.kUnit));
  ASSERT_TRUE(txcard(" IF (AGE GT 10) REJECT", messages.kUnit));
  ASSERT_TRUE(txcard(" IF (SUM GT 1) PO = X1", messages.kUnit));
  // PH is also used by no earlier card, and reads and assignments both count: PO below is found as
  // a destination.
  EXPECT_EQ(statement_using(3), "TX SUM = PH + IN");
  EXPECT_EQ(statement_using(4), "TX SUM = PH + IN");
  EXPECT_EQ(statement_using(5), "TX IF (AGE GT 10) REJECT");
  EXPECT_EQ(statement_using(2), "TX IF (SUM GT 1) PO = X1");
  EXPECT_EQ(statement_using(1), "");  // X1 reads by number, not by name
  // The reset clears the table as well as the cards, so ID must be defined again before a card can
  // use its name.
  reset_job_state();
  input::table_slots().define(1, "ID", input::FieldType::real);
  ASSERT_TRUE(txcard(" IF (ID EQ 1) REJECT", messages.kUnit));
  EXPECT_EQ(statement_using(1), "TX IF (ID EQ 1) REJECT");
}

// A character field holds text no expression reads: the card is refused
// when it is compiled, naming the field, not run on every record.
TEST_F(TxCards, ACardUsingATextFieldIsRefusedNamingIt) {
  input::table_slots().define(6, "NAME", input::FieldType::character);
  EXPECT_FALSE(txcard(" IF (NAME EQ 1) REJECT", messages.kUnit));
  EXPECT_EQ(messages.lines().front(), " VARIABLE NAME IS TEXT (AN A FIELD): A TX CARD CANNOT USE IT");
}

TEST_F(TxCards, NextJobStartsWithAnEmptyStore) {
  ASSERT_TRUE(txcard(" X2 = 0", messages.kUnit));
  reset_job_state();
  EXPECT_EQ(field_.ftype[0], 0);
  input::table_slots().define(1, "ID", input::FieldType::real);
  input::table_slots().define(2, "PO", input::FieldType::real);
  ASSERT_TRUE(txcard(" X1 = X2 + 1", messages.kUnit));
  EXPECT_TRUE(record({5, 6}));
  // 6 + 1 = 7 shows the earlier card is gone; had X2 = 0 survived, X1 would be 1.
  EXPECT_EQ(value(1), 7);
  EXPECT_EQ(value(2), 6);
}

TEST_F(TxCards, TransformingRecordsAllocatesNothing) {
  for (const char* card :
       {" IF (X1 EQ 2) REJECT", " X5 = (X5 + X3) / 2", " SCORE = SQRT(X(X2 + 1)) * RND",
        " IF (BLANK X4 OR X4 LT 0) X4 = LOG10 100", " PO = INT(X3 MOD 7)"})
    ASSERT_TRUE(txcard(card, messages.kUnit)) << card;
  int accepted = 0;
  // Counting starts after the cards are compiled, so only the work per record is measured.
  const loomkin::test::AllocationCount allocations;
  // X1 cycles through 0 to 4 and the value 2 is rejected, leaving 800 of 1000 accepted. Every
  // third record has X4 missing, which takes the BLANK branch.
  for (int i = 0; i < 1000; ++i)
    accepted += record({double(i % 5), 2, double(i), i % 3 ? 1.0 : 999.0, 4}) ? 1 : 0;
  EXPECT_EQ(allocations.made(), 0);
  EXPECT_EQ(accepted, 800);
}

TEST_F(TxCards, ExportedRoutines) {
  int32_t unit = messages.kUnit;
  // Starts at a value neither outcome uses, so the check proves that the routine stored its
  // status.
  int32_t status = 99;
  char card[] = " X3 = X3 * 2";
  txcard_(card, &unit, &status);
  EXPECT_EQ(status, 0);
  char bare[] = " X3";
  txcard_(bare, &unit, &status);
  EXPECT_EQ(status, -1);
  field_.value[2] = 4;
  txform_(&unit, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value(3), 8);
  inittx_();
  EXPECT_EQ(tx_.tokens[0], 3);
}

}  // namespace
}  // namespace loomkin::transform
