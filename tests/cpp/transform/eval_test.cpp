/*
 * Checks how statements are saved in the library's store, evaluated by number, replaced and
 * cleared, first through the separate functions and then through the calls that take a mode
 * number. The store is shared by the whole program, so the fixture empties it before each test and
 * sets slot 1 to A = 1 and slot 2 to B = 2. Saving only compiles: the table changes when an entry
 * is evaluated, and the tests read the result from its slots.
 */
#include "transform/eval.h"

#include <gtest/gtest.h>

#include <string>

#include "transform_test_support.h"

namespace loomkin::transform {
namespace {

using test::LocalTable;
using test::MessageFile;

class Eval : public ::testing::Test {
 protected:
  void SetUp() override {
    empty_store(library_store());
    table.set(1, "A", input::FieldType::real, 1);
    table.set(2, "B", input::FieldType::real, 2);
  }

  // The number is passed by value, so the one given to the entry is not handed back; tests count
  // entries from 1 in the order of saving. A failed assertion here leaves only this helper, not
  // the test.
  void save(const std::string& statement, int number = kAppend) {
    int destination = 0;
    ASSERT_TRUE(save_statement(statement, messages.kUnit, number, table.slots(), destination))
        << statement;
  }

  EvalStatus evaluate(int number) {
    double value = 0;
    return evaluate_saved(number, messages.kUnit, table.slots(), value);
  }

  LocalTable table;
  MessageFile messages;
};

TEST_F(Eval, ModeZeroEmptiesTheStoreAndFreesEverySlot) {
  save("A = B + 1");
  empty_store_and_table(table.slots());
  EXPECT_EQ(tx_.ntokens, 0);
  EXPECT_EQ(tx_.nconstants, 0);
  EXPECT_EQ(tx_.noperators, 0);
  EXPECT_EQ(tx_.tokens[0], kEndMarker);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(table.ftype[n - 1], 0);
    EXPECT_EQ(table.namlen[n - 1], 0);
    EXPECT_EQ(table.value[n - 1], 999.0);
  }
  EXPECT_EQ(std::string(table.vname.data(), table.vname.size()), std::string(240, ' '));
  EXPECT_EQ(evaluate(1), EvalStatus::no_entry);
}

// Entry 1 sets A to 10, which makes the condition of entry 2 true and B 20, which in turn makes
// entry 3 reject.
TEST_F(Eval, SavedEntriesAreEvaluatedByNumber) {
  save("A = 10");
  save("IF (A GT 5) B = A * 2");
  save("IF (B EQ 20) REJECT");
  EXPECT_EQ(evaluate(1), EvalStatus::assigned);
  EXPECT_EQ(evaluate(2), EvalStatus::assigned);
  EXPECT_EQ(table.value[1], 20);
  EXPECT_EQ(evaluate(3), EvalStatus::rejected);
  int beyond = 4;
  double value = 7;
  // A is moved off 10 so that a stray run of entry 1 would show.
  table.value[0] = 3;
  EXPECT_EQ(evaluate_saved(beyond, messages.kUnit, table.slots(), value), EvalStatus::no_entry);
  EXPECT_EQ(beyond, 4);
  EXPECT_EQ(table.value[0], 3);
  int none = 0;
  EXPECT_EQ(evaluate_saved(none, messages.kUnit, table.slots(), value), EvalStatus::no_entry);
}

TEST_F(Eval, ModeOneEvaluatesWithoutSaving) {
  save("A = 10");
  const loomkin_tx before = tx_;
  int destination = 0;
  double value = 0;
  EXPECT_EQ(evaluate_once("B = A + 5", messages.kUnit, table.slots(), destination, value),
            EvalStatus::assigned);
  EXPECT_EQ(destination, 2);
  // Entry 1 was saved but not evaluated, so A is still 1 and B becomes 1 + 5 = 6, not 15.
  EXPECT_EQ(value, 6);
  EXPECT_EQ(table.value[1], 6);
  EXPECT_EQ(tx_.ntokens, before.ntokens);
  EXPECT_EQ(tx_.nconstants, before.nconstants);
  EXPECT_EQ(tx_.noperators, before.noperators);
  EXPECT_EQ(tx_.tokens[tx_.ntokens], kEndMarker);
  EXPECT_EQ(evaluate(2), EvalStatus::no_entry);
  EXPECT_EQ(evaluate_once("B = (", messages.kUnit, table.slots(), destination, value),
            EvalStatus::compile_error);
}

TEST_F(Eval, ModeTwoReplacesAnEntryAndCutsOffTheRest) {
  save("A = 10");
  save("A = 20");
  save("A = 30");
  int number = 2;
  int destination = 0;
  ASSERT_TRUE(save_statement("B = 7", messages.kUnit, number, table.slots(), destination));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(destination, 2);
  EXPECT_EQ(evaluate(2), EvalStatus::assigned);
  EXPECT_EQ(table.value[1], 7);
  EXPECT_EQ(evaluate(3), EvalStatus::no_entry);
  // Replacing entry 2 dropped entry 3, so the next append takes number 3 again.
  number = kAppend;
  ASSERT_TRUE(save_statement("B = 8", messages.kUnit, number, table.slots(), destination));
  EXPECT_EQ(number, 3);

  // A failed replacement keeps the store as it was.
  number = 1;
  // A replacement of entry 1 that cut the store before compiling would lose entries 2 and 3; entry
  // 3 still giving 8 rules that out.
  EXPECT_FALSE(save_statement("B = )", messages.kUnit, number, table.slots(), destination));
  EXPECT_EQ(evaluate(3), EvalStatus::assigned);
  EXPECT_EQ(table.value[1], 8);
}

TEST_F(Eval, ModesByNumberAndTheExportedEntry) {
  int number = kAppend;
  int destination = -5;
  double value = 0;
  EXPECT_EQ(eval(2, "A = B * 3", messages.kUnit, number, table.slots(), destination, value), 0);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(destination, 1);
  // Mode 3 uses the number that the append in mode 2 wrote back, and A = 2 * 3 = 6 is what the
  // exported call below starts from.
  EXPECT_EQ(eval(3, "", messages.kUnit, number, table.slots(), destination, value), 0);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(test::stop_reason(
                [&] { eval(4, "", messages.kUnit, number, table.slots(), destination, value); }),
            "EVAL: INVALID CALL TO EVAL (MODE)");

  // The exported routine on the caller's own arrays.
  const int32_t slots = 20;
  const int32_t unit = messages.kUnit;
  int32_t mode = 1;
  int32_t n = 0;
  int32_t ivar = 0;
  int32_t status = 99;
  double x = 0;
  char statement[] = "B = A + 0.5";
  eval_(&mode, statement, &unit, &n, &slots, table.value.data(), table.missv.data(),
        table.ftype.data(), table.vname.data(), table.namlen.data(), &ivar, &x, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ivar, 2);
  EXPECT_EQ(x, 6.5);
  mode = 0;
  eval_(&mode, statement, &unit, &n, &slots, table.value.data(), table.missv.data(),
        table.ftype.data(), table.vname.data(), table.namlen.data(), &ivar, &x, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table.ftype[0], 0);
  // The exported routine gets the table from its caller but works on the same store as the C++
  // functions.
  EXPECT_EQ(tx_.ntokens, 0);
}

}  // namespace
}  // namespace loomkin::transform
