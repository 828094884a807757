/*
 * Checks how statements of the transformation language become postfix entries in the saved store,
 * and how bad ones are refused. The fixture's helper appends a statement to the library's global
 * store tx_ and turns the new words back into text such as "3: 1 2 - 3 +". Refusals are judged by
 * the lines on the message unit, overflows by the label of the stop. The store outlives a test, so
 * the setup empties it, and several tests empty it again between steps. The last test passes
 * arrays of its own to the exported routines.
 */
#include "transform/expression_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "transform/statement_compiler.h"
#include "transform_test_support.h"

namespace loomkin::transform {
namespace {

using test::LocalTable;
using test::MessageFile;

// AGE stands before AGE2, so the scanner meets a name that begins with an earlier one. Slots 7 to
// 20 stay free for names that statements create.
class ExpressionCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    empty_store(library_store());
    table.set(1, "ID", input::FieldType::real, 1);
    table.set(2, "PO", input::FieldType::integer, 2);
    table.set(3, "PH", input::FieldType::real, 3);
    table.set(4, "IN", input::FieldType::real, 4);
    table.set(5, "AGE", input::FieldType::real, 40);
    table.set(6, "AGE2", input::FieldType::real, 41);
  }

  // Saves `statement` after the entries already saved; the entry as text, or
  // "refused".
  std::string compile(const std::string& statement) {
    int number = kAppend;
    int destination = 0;
    // The new entry starts at the word count as it was before the save, so the count has to be
    // taken first.
    const int entry = tx_.ntokens;
    if (!save_statement(statement, messages.kUnit, number, table.slots(), destination))
      return "refused";
    return test::entry_text(entry, table.slots());
  }

  LocalTable table;
  MessageFile messages;
};

TEST_F(ExpressionCompiler, StatementsToPostfix) {
  // A positive header is the destination slot, a negative one marks a condition, -999 is a
  // conditional REJECT and 0 means no destination. Where an operand is expected, a sign touching a
  // number belongs to the constant, so "- 5" needs NEG and "-5" does not. Prefix minus binds
  // tighter than **: with X1 = 3, -X1**2 is (-3)**2 = 9. Equal priorities run left to right, so 2
  // ** 3 ** 2 is 8 ** 2 = 64. MOD goes before *, so 2 * 3 ** 2 MOD 4 is 2 * (9 MOD 4) = 2.
  struct Case {
    const char* statement;
    const char* entry;
  } cases[] = {
      {"X5 = (X5+X3) / 2", "5: 5 X 3 X + 2 /"},
      {"IF (X1 GT 0) REJECT", "-999: 1 X 0 GT |"},
      {"PH = -5", "3: -5"},
      {"PH = - 5", "3: 5 NEG"},
      {"PH = - - 5", "3: 5 NEG NEG"},
      {"PH = 2--3", "3: 2 -3 -"},
      {"PH = -X1**2", "3: 1 X NEG 2 **"},
      {"PH = 8 / 2 / 2", "3: 8 2 / 2 /"},
      {"PH = 2 ** 3 ** 2", "3: 2 3 ** 2 **"},
      {"PH = 1 - 2 + 3", "3: 1 2 - 3 +"},
      {"PH = 1 + 2 * 3", "3: 1 2 3 * +"},
      {"PH = (1 + 2) * 3", "3: 1 2 + 3 *"},
      {"PH = 2 * 3 ** 2 MOD 4", "3: 2 3 2 ** 4 MOD *"},
      {"IF (PH + 1 GT IN * 2) PH = 0", "-3: PH 1 + IN 2 * GT | 0"},
      {"IF (PH GT 1 AND IN LT 2 OR ID EQ 3) IN = 0", "-4: PH 1 GT IN 2 LT AND ID 3 EQ OR | 0"},
      {"IF (ID OR IN AND PO) ID = 1", "-1: ID IN PO AND OR | 1"},
      {"IF (ID LE 1 NE PO GE 2) ID = 1", "-1: ID 1 LE PO NE 2 GE | 1"},
      {"LOG10(100)", "0: 100 LOG10"},
      {"PH = LOG 10", "3: 10 LOG"},
      {"X1MOD2", "0: 1 X 2 MOD"},
      {"(((X1)))", "0: 1 X"},
      {"PH = SQRT X1 + SQRT(X1)", "3: 1 X SQRT 1 X SQRT +"},
      {"PH = X(X1+1)", "3: 1 X 1 + X"},
      {"PH = PI * RND", "3: PI RND *"},
      {"PH = BLANK IN", "3: IN BLANK"},
      {"PH = EXP -1 * 2", "3: -1 EXP 2 *"},
      {"PH = 7 MOD -3", "3: 7 -3 MOD"},
      {"PH = SIN COS TAN ASIN ACOS ATAN INT 0.5", "3: 0.5 INT ATAN ACOS ASIN TAN COS SIN"},
      {"X 5 = 1", "5: 1"},
      {"IF (1) AGE = PO", "-5: 1 | PO"},
      {"  ID   =   ID  ", "1: ID"},
  };
  for (const Case& c : cases) {
    // Saved one after another, these entries would need 204 words, more than the token list holds.
    empty_store(library_store());
    EXPECT_EQ(compile(c.statement), c.entry) << c.statement;
  }
}

TEST_F(ExpressionCompiler, EntriesFollowOneAnotherWithTheEndMarkerAfterTheLast) {
  EXPECT_EQ(compile("X5 = (X5+X3) / 2"), "5: 5 X 3 X + 2 /");
  // Nine words are a header, a count and seven tokens. The second entry adds six: header, count
  // and four tokens.
  EXPECT_EQ(tx_.ntokens, 9);
  EXPECT_EQ(compile("IF (X1 GT 0) REJECT"), "-999: 1 X 0 GT |");
  EXPECT_EQ(tx_.ntokens, 15);
  EXPECT_EQ(tx_.tokens[15], kEndMarker);
  // The constants are 5, 3, 2, 1 and 0. The operator entries are X, X, + and / from the first
  // statement, then X and GT from the second.
  EXPECT_EQ(tx_.nconstants, 5);
  EXPECT_EQ(tx_.noperators, 6);
  int passed = 0;
  EXPECT_EQ(locate_entry(library_store(), 2, passed), 9);
  EXPECT_EQ(passed, 1);
  // A number beyond the last entry ends at the end marker, with both entries passed.
  EXPECT_EQ(locate_entry(library_store(), 5, passed), 15);
  EXPECT_EQ(passed, 2);
}

TEST_F(ExpressionCompiler, PrefixOutsideParenthesesStaysLooserAfterManyStatements) {
  // 19 statements of five operator entries each leave 95 entries in use.
  for (int i = 0; i < 19; ++i) ASSERT_EQ(compile("PH = - - - - - 1"), "3: 1 NEG NEG NEG NEG NEG");
  EXPECT_EQ(tx_.noperators, 95);
  // PH, IN, + and NEG take four more operator entries, 99 in all, which still fits the list of
  // 100.
  EXPECT_EQ(compile("PH = -(PH+IN)"), "3: PH IN + NEG");
  // Entry 20 follows the 19 negations. With PH = 3 and IN = 4 it gives -(3 + 4) = -7; a minus that
  // took PH alone would give 1.
  int number = 20;
  double value = 0;
  EXPECT_EQ(evaluate_saved(number, messages.kUnit, table.slots(), value), EvalStatus::assigned);
  EXPECT_EQ(value, -7.0);
}

TEST_F(ExpressionCompiler, ScannerErrorsShowThePositionInTheExpression) {
  // The echo is one blank plus the text after the equals sign, with that text's own leading blank,
  // and columns count from 0. For "PH = X1)" the parenthesis is therefore in column 4. AGE2 fails
  // in column 5 because AGE matches first and leaves a 2 where an operator belongs. An error at
  // the very end of the text has no character to point at and gives no echo, but trailing blanks
  // are enough to give one.
  struct Case {
    const char* statement;
    const char* message;
    int caret;  // column of the caret under the echoed expression, 0 for no echo
  } cases[] = {
      {"PH = (X1", "UNMATCHED (", 0},
      {"PH = X1)", "UNMATCHED )", 4},
      {"PH = ()", "ILLEGAL PLACEMENT OF )", 3},
      {"PH = PI(2)", "ILLEGAL PLACEMENT OF (", 4},
      {"PH = +5", "ILLEGAL OPERAND", 2},
      {"PH = 1 2", "ILLEGAL OPERATOR", 4},
      {"PH = AGE2", "ILLEGAL OPERATOR", 5},
      {"PH = 1.5E3", "ILLEGAL OPERATOR", 5},
      {"PH = 1 +", "MISSING OPERAND", 0},
      {"PH = 1 +   ", "MISSING OPERAND", 5},
      {"PH =", "MISSING OPERAND", 0},
      {"PH = ph", "ILLEGAL OPERAND", 2},
      {"PH = ABCDEFGHIJKLM", "NAME LONGER THAN 12 CHARACTERS", 2},
      {"TOTAL = TOTAL + 1", "ILLEGAL OPERAND", 2},
      {"X1 +", "MISSING OPERAND", 0},
      {"IF (X1 GT) ID = 1", "MISSING OPERAND", 0},
  };
  for (const Case& c : cases) {
    // It uses the same unit as the fixture's message file, and each case reads back just its own
    // lines.
    MessageFile file;
    EXPECT_EQ(compile(c.statement), "refused") << c.statement;
    const auto lines = file.lines();
    ASSERT_GE(lines.size(), 2u) << c.statement;
    EXPECT_EQ(lines.front(), std::string(" ") + c.message) << c.statement;
    EXPECT_EQ(lines.back(), " ** SYNTAX ERROR IN EXPRESSION **") << c.statement;
    if (c.caret == 0) {
      EXPECT_EQ(lines.size(), 2u) << c.statement;
    } else {
      ASSERT_EQ(lines.size(), 4u) << c.statement;
      EXPECT_EQ(lines[2], std::string(c.caret, ' ') + "^") << c.statement;
    }
  }
}

TEST_F(ExpressionCompiler, EchoIsTheConditionTheValueOrTheWholeStatement) {
  {
    // A condition is echoed without its parentheses, so a single blank precedes X1 and the plus
    // sign is in column 7.
    MessageFile file;
    EXPECT_EQ(compile("IF (X1 GT +2) REJECT"), "refused");
    EXPECT_EQ(file.lines(), (std::vector<std::string>{" ILLEGAL OPERAND", " X1 GT +2", "       ^",
                                                      " ** SYNTAX ERROR IN EXPRESSION **"}));
  }
  {
    // The value keeps the blank after the equals sign, which puts the second X in column 5.
    MessageFile file;
    EXPECT_EQ(compile("ID = X1 X2"), "refused");
    EXPECT_EQ(file.lines(), (std::vector<std::string>{" ILLEGAL OPERATOR", "  X1 X2", "     ^",
                                                      " ** SYNTAX ERROR IN EXPRESSION **"}));
  }
  {
    // With no destination the whole statement is the expression; its own leading blank makes the
    // echo the same as above.
    MessageFile file;
    EXPECT_EQ(compile(" X1 X2"), "refused");
    EXPECT_EQ(file.lines(), (std::vector<std::string>{" ILLEGAL OPERATOR", "  X1 X2", "     ^",
                                                      " ** SYNTAX ERROR IN EXPRESSION **"}));
  }
}

TEST_F(ExpressionCompiler, QuestionMarkListsTheOperatorsAndStops) {
  testing::internal::CaptureStdout();
  const std::string reason = test::stop_reason([&] { compile("PH = ?"); });
  // Output still held by the unit has to reach stdout before the capture ends.
  io::flush(io::kStdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(reason, "(no stop)");
  EXPECT_NE(out.find(" LIST OF OPERATORS -- VERSION DATE: 6/88\n"), std::string::npos);
  EXPECT_NE(out.find(" LOG10\n"), std::string::npos);
  EXPECT_NE(out.find(" ATAN\n"), std::string::npos);
}

TEST_F(ExpressionCompiler, OperatorStackHoldsTwentyPendingOperators) {
  // Each spaced minus waits on the stack until the operand arrives, so twenty of them fill it and
  // a twenty-first stops the run.
  std::string minus20 = "PH =";
  for (int i = 0; i < 20; ++i) minus20 += " -";
  EXPECT_NE(compile(minus20 + " 5"), "refused");
  empty_store(library_store());
  EXPECT_EQ(test::stop_reason([&] { compile(minus20 + " - 5"); }), "EVAL: STACK OVERFLOW");
  // The terse report (the message unit) says it too, beside the card.
  EXPECT_EQ(messages.lines(), std::vector<std::string>{" EVAL: STACK OVERFLOW"});
}

TEST_F(ExpressionCompiler, ConstantAndOperatorListsHoldAHundredEntriesEach) {
  // Replacing entry 1 again and again: constants and operator entries are
  // never reclaimed.
  auto replace_first = [&](const char* statement) {
    // Replacing keeps the token list short. Appended, a hundred entries of three words would
    // overrun the token list before the other lists were full.
    int number = 1;
    int destination = 0;
    return save_statement(statement, messages.kUnit, number, table.slots(), destination);
  };
  // "PH = 1" takes one constant and no operator entry; "PH = IN" below takes one operator entry
  // and no constant. Each loop thus fills one list alone.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(replace_first("PH = 1"));
  EXPECT_EQ(tx_.nconstants, 100);
  EXPECT_EQ(test::stop_reason([&] { replace_first("PH = 1"); }), "EVAL: CONSTANT LIST OVERFLOW");

  empty_store(library_store());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(replace_first("PH = IN"));
  EXPECT_EQ(tx_.noperators, 100);
  EXPECT_EQ(test::stop_reason([&] { replace_first("PH = IN"); }), "EVAL: OPERATOR LIST OVERFLOW");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{" EVAL: CONSTANT LIST OVERFLOW",
                                                        " EVAL: OPERATOR LIST OVERFLOW"}));
}

TEST_F(ExpressionCompiler, TokenListKeepsTheLastWordForTheEndMarker) {
  // 65 entries of three words (header, count, one token) fill words 0 to 194. A failed ASSERT
  // leaves just the lambda, not the test.
  auto fill_195_words = [&] {
    empty_store(library_store());
    for (int i = 0; i < 65; ++i) ASSERT_EQ(compile("PH = IN"), "3: IN");
    ASSERT_EQ(tx_.ntokens, 195);
  };
  fill_195_words();
  EXPECT_EQ(compile("PH = - 1"), "3: 1 NEG");  // words 195..198
  EXPECT_EQ(tx_.ntokens, 199);
  EXPECT_EQ(tx_.tokens[199], kEndMarker);
  // Word 199 is the last one and holds the end marker, so not even a header fits any more.
  EXPECT_EQ(test::stop_reason([&] { compile("PH = IN"); }), "EVAL: TOO MANY SAVED EXPRESSIONS");

  fill_195_words();
  // Header, count and three tokens would take words 195 to 199 and leave no room for the end
  // marker. This entry starts within the list, hence the other label.
  EXPECT_EQ(test::stop_reason([&] { compile("PH = 1 + IN"); }), "EVAL: TOKEN LIST OVERFLOW");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{" EVAL: TOO MANY SAVED EXPRESSIONS",
                                                        " EVAL: TOKEN LIST OVERFLOW"}));
}

TEST_F(ExpressionCompiler, NewNamesTakeFreeSlotsUntilTheTableIsFull) {
  EXPECT_EQ(compile("TOTAL = 1"), "7: 1");
  EXPECT_EQ(table.slots().name(7), "TOTAL");
  // The arrays count from 0 and the slots from 1. Compiling creates the variable but assigns
  // nothing, so its value is still the missing code.
  EXPECT_EQ(table.ftype[6], 2);
  EXPECT_EQ(table.value[6], 999.0);
  EXPECT_EQ(compile("TOTAL = TOTAL + 1"), "7: TOTAL 1 +");
  // Starting at V8 keeps any of these names from beginning with an earlier one, as V10 would after
  // V1.
  for (int n = 8; n <= 20; ++n)
    ASSERT_EQ(compile("V" + std::to_string(n) + " = 1"), std::to_string(n) + ": 1");
  EXPECT_EQ(test::stop_reason([&] { compile("LAST = 1"); }), "EVAL: *ERROR* TOO MANY VARIABLES");
}

TEST_F(ExpressionCompiler, ExportedRoutinesOnTheCallersStore) {
  std::array<int32_t, 12> tokens;
  tokens.fill(kEndMarker);
  std::array<double, 4> constants{};
  std::array<int32_t, 3 * 4> operators{};
  int32_t ntokens = 0, nconst = 0, nops = 0;
  const int32_t maxtok = 12, maxcon = 4, maxops = 4, slots = 20, unit = messages.kUnit;
  int32_t ivar = 0, status = 99;
  char statement[] = "IN = PH * 2";
  makent_(statement, &unit, tokens.data(), &ntokens, &maxtok, constants.data(), &nconst, &maxcon,
          operators.data(), &nops, &maxops, &slots, table.value.data(), table.missv.data(),
          table.ftype.data(), table.vname.data(), table.namlen.data(), &ivar, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ivar, 4);
  EXPECT_EQ(ntokens, 5);
  // Header 4 is the slot of IN and 3 is the token count. A negative token points to an operator
  // entry and a positive one to a constant, both counted from 1: -1 is PH, 1 is the constant 2, -2
  // is the multiplication.
  EXPECT_EQ((std::vector<int32_t>(tokens.begin(), tokens.begin() + 5)),
            (std::vector<int32_t>{4, 3, -1, 1, -2}));
  // Each operator entry takes three words with the code first, so the second entry's code is at
  // index 3.
  EXPECT_EQ(operators[0], kVariableCodeBase + 3);
  EXPECT_EQ(operators[3], static_cast<int32_t>(OpCode::multiply));

  char expression[] = "1 +";
  makexp_(expression, &unit, tokens.data(), &ntokens, &maxtok, constants.data(), &nconst, &maxcon,
          operators.data(), &nops, &maxops, &slots, table.value.data(), table.missv.data(),
          table.ftype.data(), table.vname.data(), table.namlen.data(), &status);
  // A refused expression leaves the caller's word count at 5, and the saved entry stays intact.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(ntokens, 5);

  char text[] = "LOG10(X1)";
  int32_t k = 1, kind = 1, code = 0, priority = 0;
  getop_(text, &k, &kind, &slots, table.value.data(), table.missv.data(), table.ftype.data(),
         table.vname.data(), table.namlen.data(), &code, &priority, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(code, static_cast<int32_t>(OpCode::log10));
  // The position counts from 1 and moves past the five letters and digits of LOG10 to the
  // parenthesis. Stopping after LOG would have given 4.
  EXPECT_EQ(k, 6);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(priority, 10);

  const int32_t n = 12;
  makva2_(&n, &slots, table.value.data(), table.missv.data(), table.ftype.data(),
          table.vname.data(), table.namlen.data(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table.slots().name(12), "NONAME");
}

}  // namespace
}  // namespace loomkin::transform
