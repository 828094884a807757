/*
 * Checks the parts of a statement around its expressions: the IF form, the destination and the
 * names a statement may create. One helper compiles without saving and returns the destination,
 * which is enough for the accepted and refused forms. Saving is used where the store itself
 * matters, to show that a failed statement leaves its counts and end marker unchanged. The
 * variable table is not restored in the same way: a name created before a failure stays.
 */
#include "transform/statement_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transform_test_support.h"

namespace loomkin::transform {
namespace {

using test::LocalTable;
using test::MessageFile;

class StatementCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    empty_store(library_store());
    table.set(1, "ID", input::FieldType::real, 1);
    table.set(2, "AGE", input::FieldType::real, 40);
    table.set(3, "TAG", input::FieldType::character, 0);
  }

  // Compiles into the library's store without saving; the destination, or
  // nothing when refused.
  std::optional<int> destination_of(const std::string& statement) {
    // The counts advance in this copy and not in the store, so the store's own counts do not grow
    // from call to call.
    StoreCounts counts = library_store().counts();
    int destination = 99;
    if (!makent(statement, messages.kUnit, library_store(), counts, table.slots(), destination))
      return std::nullopt;
    return destination;
  }

  LocalTable table;
  MessageFile messages;
};

TEST_F(StatementCompiler, DestinationsOfTheStatementForms) {
  // The cases share one table and their order matters. X5 and X20 claim their slots first, NEW
  // then takes the free slot 4, and TAGS gets 6 because 5 is in use. TAGS is allowed although TAG
  // exists, since TAG is a character field. SQ is merely the start of SQRT, not a name that begins
  // with it.
  struct Case {
    const char* statement;
    std::optional<int> destination;
  } cases[] = {
      {"X5 = 1", 5},
      {"X 5 = 1", 5},
      {"X20=1", 20},
      {"ID = 1", 1},
      {"IF (ID) ID = 2", 1},
      {"IF (ID) REJECT", kRejectDestination},
      {"IF (ID) REJECT  ", kRejectDestination},
      {"ID + 1", kNoDestination},
      {"X3 = 1", 3},  // a character field is refused when assigned, not here
      {"NEW = ID", 4},
      {"AGE = 1", 2},
      {"TAGS = 1", 6},  // character fields are never read by name
      {"SQ = 1", 7},
      {"LOGIC1 = 1", std::nullopt},  // reads as LOG
  };
  for (const Case& c : cases) EXPECT_EQ(destination_of(c.statement), c.destination) << c.statement;
}

TEST_F(StatementCompiler, NumberedDestinationWithoutNameBecomesNoname) {
  EXPECT_EQ(destination_of("X9 = 1"), 9);
  EXPECT_EQ(table.slots().name(9), "NONAME");
  EXPECT_EQ(table.ftype[8], 2);
  // Slot 2 already has a name, and assigning by number keeps it.
  EXPECT_EQ(destination_of("X2 = 1"), 2);
  EXPECT_EQ(table.slots().name(2), "AGE");
}

TEST_F(StatementCompiler, RefusedStatementsAndTheirMessages) {
  const std::string form = " ** INVALID FORM FOR CONDITIONAL EXPRESSION **";
  const std::string destination = " ** INVALID DESTINATION VARIABLE SPECIFICATION **";
  // The whole statement is echoed after one blank, so the caret column is the character's position
  // counted from 1. In "IF (ID) AGES = 1" the A is the ninth character. IFLAG fails at its third,
  // because IF is read first and a parenthesis must follow. X0 and X21 lie outside the 20 slots.
  // LOG10PH is reported under LOG10, the longer of the two functions it begins with.
  struct Case {
    const char* statement;
    std::string message;
    int caret;  // caret column under the echoed statement, 0 for no echo
  } cases[] = {
      {"REJECT", form, 1},
      {"IFLAG = 1", form, 3},
      {"IF X1 GT 0 REJECT", form, 4},
      {"IF (X1 GT 0)", form, 0},
      {"IF (X1 GT 0)   ", form, 13},
      {"IF (X1 GT 0) X2", destination, 14},
      {"X5A = 1", destination, 3},
      {"X0 = 1", destination, 1},
      {"X21 = 1", destination, 1},
      {"X-1 = 1", destination, 1},
      {"X = 1", destination, 1},
      {"ID 2 = 1", destination, 4},
      {"3 = 1", destination, 1},
      // Names that would never read back as themselves.
      {"ABCDEFGHIJKLM = 1", " NAME LONGER THAN 12 CHARACTERS", 1},
      {"AGE2 = 1", " ** VARIABLE NAME AGE2 BEGINS WITH EARLIER NAME AGE **", 1},
      {"IF (ID) AGES = 1", " ** VARIABLE NAME AGES BEGINS WITH EARLIER NAME AGE **", 9},
      {"SQRTPH = 1", " ** VARIABLE NAME SQRTPH BEGINS WITH FUNCTION NAME SQRT **", 1},
      {"LOGPH = 1", " ** VARIABLE NAME LOGPH BEGINS WITH FUNCTION NAME LOG **", 1},
      {"LOG10PH = 1", " ** VARIABLE NAME LOG10PH BEGINS WITH FUNCTION NAME LOG10 **", 1},
      {"EXPIN = 1", " ** VARIABLE NAME EXPIN BEGINS WITH FUNCTION NAME EXP **", 1},
      {"INTPH = 1", " ** VARIABLE NAME INTPH BEGINS WITH FUNCTION NAME INT **", 1},
      {"BLANKS = 1", " ** VARIABLE NAME BLANKS BEGINS WITH FUNCTION NAME BLANK **", 1},
      {"PI = 1", " ** VARIABLE NAME PI BEGINS WITH FUNCTION NAME PI **", 1},
      {"RNDX = 1", " ** VARIABLE NAME RNDX BEGINS WITH FUNCTION NAME RND **", 1},
      {"ATANX = 1", " ** VARIABLE NAME ATANX BEGINS WITH FUNCTION NAME ATAN **", 1},
  };
  for (const Case& c : cases) {
    MessageFile file;
    EXPECT_EQ(destination_of(c.statement), std::nullopt) << c.statement;
    const auto lines = file.lines();
    // A form that ends too early has nothing to point at and leaves the message alone; otherwise
    // the echo and the caret follow it.
    ASSERT_EQ(lines.size(), c.caret == 0 ? 1u : 3u) << c.statement;
    EXPECT_EQ(lines[0], c.message) << c.statement;
    if (c.caret == 0) continue;
    EXPECT_EQ(lines[1], std::string(" ") + c.statement) << c.statement;
    EXPECT_EQ(lines[2], std::string(c.caret, ' ') + "^") << c.statement;
  }
  MessageFile blank;
  EXPECT_EQ(destination_of("     "), std::nullopt);
  EXPECT_EQ(blank.lines(), std::vector<std::string>{" ** SYNTAX ERROR IN EXPRESSION **"});
}

TEST_F(StatementCompiler, FailedStatementLeavesTheStoreAsItWas) {
  int number = kAppend;
  int destination = 0;
  ASSERT_TRUE(save_statement("ID = 1 + 2", messages.kUnit, number, table.slots(), destination));
  // A full copy of the store, used for the comparison of counts and later as the starting point of
  // an undisturbed run.
  const loomkin_tx before = tx_;
  number = kAppend;
  // The first failure comes in the middle of a value, after constants have been read. The second
  // has a valid value and a bad destination.
  EXPECT_FALSE(save_statement("ID = 5 * (6 +", messages.kUnit, number, table.slots(), destination));
  number = kAppend;
  EXPECT_FALSE(save_statement("ID 7 = 8 * 9", messages.kUnit, number, table.slots(), destination));
  EXPECT_EQ(tx_.ntokens, before.ntokens);
  EXPECT_EQ(tx_.nconstants, before.nconstants);
  EXPECT_EQ(tx_.noperators, before.noperators);
  EXPECT_EQ(tx_.tokens[tx_.ntokens], kEndMarker);

  // The next statement lands where the failed ones would have been.
  number = kAppend;
  ASSERT_TRUE(save_statement("AGE = ID * 2", messages.kUnit, number, table.slots(), destination));
  loomkin_tx alone = before;
  // save_statement works on the global store, so the run without failures needs its copy swapped
  // into tx_. The second swap puts the tested store back and leaves the reference result in alone.
  std::swap(alone, tx_);
  number = kAppend;
  ASSERT_TRUE(save_statement("AGE = ID * 2", messages.kUnit, number, table.slots(), destination));
  std::swap(alone, tx_);
  // One word more than the count, so the end marker is compared too.
  EXPECT_EQ(std::vector<int>(tx_.tokens, tx_.tokens + tx_.ntokens + 1),
            std::vector<int>(alone.tokens, alone.tokens + alone.ntokens + 1));
  EXPECT_EQ(tx_.nconstants, alone.nconstants);
  EXPECT_EQ(tx_.noperators, alone.noperators);
}

TEST_F(StatementCompiler, VariableCreatedBeforeTheFailureStays) {
  // The name is accepted and gets slot 4 before the stray 1 is found.
  EXPECT_EQ(destination_of("FRESH 1 = 2"), std::nullopt);
  EXPECT_EQ(table.slots().name(4), "FRESH");
  EXPECT_EQ(table.ftype[3], 2);
  // A value cannot refer to the variable its own statement creates.
  EXPECT_EQ(destination_of("OTHER = OTHER"), std::nullopt);
  // Slot 5 is still free, so the value was refused before OTHER was created.
  EXPECT_EQ(table.ftype[4], 0);
}

}  // namespace
}  // namespace loomkin::transform
