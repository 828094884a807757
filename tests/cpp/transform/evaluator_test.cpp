/*
 * Checks what compiled statements yield: operator order, missing values, conditions, rounding,
 * slot access and the stops at the limits. Nearly all tests compile and evaluate a statement in
 * one go on a fresh table; the last one saves an entry and hands its tokens, constants and
 * operators to the exported routines. A slot can be named by its variable or by number, so A and
 * X1 are the same slot. Results come back as a value and a status, and assignments are also
 * checked in the table.
 */
#include "transform/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "transform/random_numbers.h"
#include "transform_test_support.h"

namespace loomkin::transform {
namespace {

using test::LocalTable;
using test::MessageFile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Slots: 1 A (REAL, set per case), 2 B (REAL 5), 3 K (INT holding 2.6),
// 4 C (CHAR), 5..20 free.
class Evaluator : public ::testing::Test {
 protected:
  void SetUp() override {
    empty_store(library_store());
    table.set(1, "A", input::FieldType::real, 999);
    table.set(2, "B", input::FieldType::real, 5);
    // A fraction in an INT slot makes the rounding on reading visible: B * K is 5 * 3 = 15, not
    // 13.
    table.set(3, "K", input::FieldType::integer, 2.6);
    table.set(4, "C", input::FieldType::character, 0);
  }

  EvalStatus run(const std::string& statement, double& value) {
    int destination = 0;
    return evaluate_once(statement, messages.kUnit, table.slots(), destination, value);
  }

  // The value of a statement without destination, which must evaluate.
  double value_of(const std::string& statement) {
    // NaN equals nothing, so a value left unwritten fails the comparison with a number.
    double value = kNaN;
    EXPECT_EQ(run(statement, value), EvalStatus::assigned) << statement;
    return value;
  }

  LocalTable table;
  MessageFile messages;
};

// Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64, and a leading minus belongs to the
// operand, so -2 ** 2 is 4, while 0 - X1**2 subtracts and gives -9. MOD takes the sign of its
// first operand. Arithmetic on a missing value stays missing, even times 0, but comparisons see it
// as -99999, so X1 LT 0 holds, and AND and OR take it as false.
TEST_F(Evaluator, ValuesOfExpressions) {
  struct Case {
    const char* expression;
    double a;  // value of A (999: missing)
    double value;
  } cases[] = {
      {"1 + 2 * 3", 0, 7},
      {"8 / 2 / 2", 0, 2},
      {"2 ** 3 ** 2", 0, 64},
      {"-2 ** 2", 0, 4},
      {"- 2 ** 2", 0, 4},
      {"-8 ** 0.5", 0, std::sqrt(8.0)},
      {"-X1**2", 3, 9},
      {"0 - X1**2", 3, -9},
      {"7 MOD -3", 0, 1},
      {"-7 MOD 3", 0, -1},
      {"INT -2.7", 0, -2},
      {"INT 2.7", 0, 2},
      {"LOG10(100)", 0, 2},
      {"LOG(EXP(2))", 0, 2},
      {"SQRT 16 + SQRT(9)", 0, 7},
      {"SIN 0 + COS 0", 0, 1},
      {"4 * ATAN 1", 0, std::atan(1.0) * 4},
      {"TAN 0 + ASIN 1 - ACOS 0", 0, 0},
      {"PI", 0, 3.14159265358},
      {"1 LT 2", 0, 1},
      {"2 LE 1", 0, 0},
      {"2 GE 2", 0, 1},
      {"2 GT 2", 0, 0},
      {"1 NE 2", 0, 1},
      {"3 EQ 3", 0, 1},
      {"1 + 1 EQ 2 AND 2 LT 3", 0, 1},
      {"2 AND -3", 0, 1},
      {"0 OR 0", 0, 0},
      {"X(2.5)", 0, 3},  // slot 3: an INT read as a whole number
      {"X(2.4)", 0, 5},
      {"X(X1+1)", 1, 5},
      {"B * K", 0, 15},
      // Missing values
      {"X1 + 1", 999, kMissing},
      {"SQRT X1", 999, kMissing},
      {"X(X1)", 999, kMissing},
      {"X1 EQ -99999", 999, 1},
      {"X1 EQ -99999", 5, 0},
      {"BLANK X1", 999, 1},
      {"BLANK X1", 5, 0},
      {"X1 LT 0", 999, 1},
      {"X1 AND 1", 999, 0},
      {"X1 OR 1", 999, 1},
      {"X1 * 0", 999, kMissing},
      {"PI + X1", 999, kMissing},
  };
  for (const Case& c : cases) {
    table.value[0] = c.a;
    EXPECT_DOUBLE_EQ(value_of(c.expression), c.value) << c.expression << " with A = " << c.a;
  }
}

// Infinity and NaN are not turned into missing values, and infinity can be stored in a REAL slot
// with the status of a normal assignment.
TEST_F(Evaluator, ArithmeticSpecialValuesAreKept) {
  EXPECT_EQ(value_of("1 / 0"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(value_of("SQRT -1")));
  EXPECT_TRUE(std::isnan(value_of("ASIN 2")));
  double value = 0;
  EXPECT_EQ(run("B = 1 / 0", value), EvalStatus::assigned);
  EXPECT_EQ(table.value[1], std::numeric_limits<double>::infinity());
}

// A bare value as condition counts as true when it rounds to something other than 0: 0.3 is false,
// while 0.5 and -0.5 are true. A missing result overwrites B with 999, whereas a false condition
// leaves B at 5.
TEST_F(Evaluator, StatusesOfConditionalAndMissingAssignments) {
  struct Case {
    const char* statement;
    double a;
    EvalStatus status;
    double b;  // value of B afterwards
  } cases[] = {
      {"B = X1 + 1", 999, EvalStatus::missing, 999},
      {"B = X1 + 1", 2, EvalStatus::assigned, 3},
      {"IF (X1 LT 0) B = 1", 999, EvalStatus::assigned, 1},
      {"IF (X1 GT 0) B = 1", 999, EvalStatus::condition_false, 5},
      {"IF (X1) B = 1", 0.3, EvalStatus::condition_false, 5},
      {"IF (X1) B = 1", -0.5, EvalStatus::assigned, 1},
      {"IF (X1) B = X1 * 2", 0.5, EvalStatus::assigned, 1},
      {"IF (X1 GT 0) REJECT", 1, EvalStatus::rejected, 5},
      {"IF (X1 GT 0) REJECT", -1, EvalStatus::condition_false, 5},
  };
  for (const Case& c : cases) {
    table.value[0] = c.a;
    // Earlier cases overwrite B, so it is set again to tell an untouched slot from an assigned
    // one.
    table.value[1] = 5;
    double value = -1;
    EXPECT_EQ(run(c.statement, value), c.status) << c.statement << " with A = " << c.a;
    EXPECT_EQ(table.value[1], c.b) << c.statement << " with A = " << c.a;
  }
}

// A is still 999 from the setup. Used bare as the condition it is an error of its own, unlike X1
// GT 0, where the comparison gives a plain false.
TEST_F(Evaluator, MissingConditionIsReported) {
  MessageFile file;
  double value = 0;
  EXPECT_EQ(run("IF (X1) B = 1", value), EvalStatus::condition_missing);
  EXPECT_EQ(table.value[1], 5);
  EXPECT_EQ(file.lines(), std::vector<std::string>{" ** ERROR IN EVALUATION OF CONDITION **"});
}

TEST_F(Evaluator, IntegerVariablesAreRoundedWhenStored) {
  struct Case {
    const char* statement;
    double stored;
  } cases[] = {{"K = 2.5", 3}, {"K = -2.5", -3}, {"K = 2.49", 2}, {"K = 3", 3}};
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(run(c.statement, value), EvalStatus::assigned);
    // The slot is read directly because reading K through an expression would round as well and
    // hide a fraction left in it. Halves go away from zero: 2.5 to 3, -2.5 to -3.
    EXPECT_EQ(table.value[2], c.stored) << c.statement;
  }
}

// Evaluation goes on after the message, with a missing value. Slot 7 is free, slot 4 is CHAR and
// 21 lies past the 20 slots. The index 0 - 3 is reported as -2, which fits adding 0.5 and cutting
// the fraction (-2.5 to -2), just as X(2.5) reads slot 3. Indexes too wide for the two-character
// field print as asterisks.
TEST_F(Evaluator, ReadingAFreeCharacterOrOutsideSlotGivesMissingAndAMessage) {
  struct Case {
    const char* expression;
    const char* line;
  } cases[] = {
      {"X7 + 1", " VARIABLE X( 7) IS UNINITIALIZED\n"},
      {"X4 + 1", " VARIABLE X( 4) IS UNINITIALIZED\n"},
      {"X 21", " VARIABLE X(21) IS UNINITIALIZED\n"},
      {"X(0 - 3)", " VARIABLE X(-2) IS UNINITIALIZED\n"},
      {"X(1 / 0)", " VARIABLE X(**) IS UNINITIALIZED\n"},
      {"X 10000000000", " VARIABLE X(**) IS UNINITIALIZED\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const double value = value_of(c.expression);
    // The library's own output unit is flushed first, so that a line it still holds lands in the
    // captured text.
    io::flush(io::kStdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.expression;
    EXPECT_EQ(value, kMissing) << c.expression;
  }
}

TEST_F(Evaluator, AssigningACharacterFieldStops) {
  testing::internal::CaptureStdout();
  const std::string reason = test::stop_reason([&] {
    double value = 0;
    run("X4 = 1", value);
  });
  io::flush(io::kStdout);
  EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with(
      " VARIABLE X( 4) IS OF WRONG TYPE FOR OPERATION\n"));
  EXPECT_EQ(reason, "SETVAR: ERROR IN VARIABLE TYPE");
}

// For n = 3 the text is 1+(2+(3)), so all n constants wait before the first addition. Nineteen fit
// and add up to 19 * 20 / 2 = 190; the twentieth stops the run.
TEST_F(Evaluator, ValueStackHoldsNineteenPendingValues) {
  // 1+(2+(3+...)): every constant is pending before the first addition.
  auto nested_sum = [](int n) {
    std::string text = "1";
    for (int i = 2; i <= n; ++i) text += "+(" + std::to_string(i);
    return text + std::string(n - 1, ')');
  };
  EXPECT_EQ(value_of(nested_sum(19)), 190);
  EXPECT_EQ(test::stop_reason([&] { value_of(nested_sum(20)); }), "EVAL: STACK OVERFLOW");
}

TEST_F(Evaluator, RandomNumbersComeFromTheUniformGenerator) {
  double seed = 1.0;
  rndmiz(seed);
  // From seed 1 the first draw is 16807 / (2^31 - 1), so the seed must be set right before it. The
  // next draw has moved on, and only its range is checked.
  EXPECT_EQ(value_of("RND"), 16807.0 / 2147483647.0);
  const double second = value_of("RND * 2");
  EXPECT_GT(second, 0.0);
  EXPECT_LT(second, 2.0);
}

TEST_F(Evaluator, ExportedRoutinesOnTheCallersArrays) {
  int number = kAppend;
  int destination = 0;
  // With A = 4 the condition holds, and K reads as 3, so B becomes 4 * 3 = 12.
  table.value[0] = 4;
  ASSERT_TRUE(
      save_statement("IF (A GT 1) B = A * K", messages.kUnit, number, table.slots(), destination));
  const int32_t unit = messages.kUnit;
  const int32_t entry = 0;
  double x = 0;
  int32_t status = 99;
  getent_(&unit, tx_.tokens, &entry, tx_.constants, &tx_.operators[0].code, table.value.data(),
          table.missv.data(), table.ftype.data(), &x, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(table.value[1], 12);

  int32_t position = 1;  // the condition's count word
  getexp_(tx_.tokens, &position, tx_.constants, &tx_.operators[0].code, table.value.data(),
          table.missv.data(), table.ftype.data(), &x, &status);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(position, 5);  // the value's count word follows: 1 A 1 GT

  const int32_t power = static_cast<int32_t>(OpCode::power);
  const double a = -3;
  const double b = 2;
  EXPECT_EQ(
      doop_(&power, &a, &b, table.value.data(), table.missv.data(), table.ftype.data(), &status),
      9);
  const int32_t k = 3;
  getvar_(&k, table.value.data(), table.missv.data(), table.ftype.data(), &x, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(x, 3);
  // With status 2 the value passed in (-3) is ignored and the slot gets its missing code 999,
  // which the next read reports as status -1.
  const int32_t missing_code = 2;
  setvar_(&k, &a, &missing_code, table.value.data(), table.missv.data(), table.ftype.data(),
          &status);
  EXPECT_EQ(table.value[2], 999);
  getvar_(&k, table.value.data(), table.missv.data(), table.ftype.data(), &x, &status);
  EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace loomkin::transform
