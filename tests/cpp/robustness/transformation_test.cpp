// Transformation statements nested far beyond what a card holds, given to the
// compiler directly: evaluated correctly or refused with a message.
#include <gtest/gtest.h>

#include <string>

#include "host/stop.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "support/test_support.h"
#include "transform/eval.h"
#include "transform/tx_cards.h"

namespace loomkin::transform {
namespace {

constexpr int kUnit = 52;

std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '(') + inner +
         std::string(static_cast<std::size_t>(depth), ')');
}

class DeepNesting : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_job_state();
    input::table_slots().define(1, "PH", input::FieldType::real);
    io::open(kUnit, messages_.string(), io::OpenStatus::unknown);
  }
  void TearDown() override {
    if (io::inquire(kUnit).connected) io::close(kUnit);
    reset_job_state();
  }
  std::string messages() {
    io::close(kUnit);
    return test::read_file(messages_);
  }
  const std::filesystem::path messages_ = test::scratch_dir() / "nesting.txt";
};

// Parentheses around one operation leave nothing pending: the statements
// compile and evaluate as without them.
TEST_F(DeepNesting, AThousandParenthesesAroundOneOperationEvaluate) {
  ASSERT_TRUE(txcard(" PH = " + nested(1000, "PH + 1"), kUnit)) << messages();
  ASSERT_TRUE(txcard(" IF " + nested(1000, "PH GT 100") + " REJECT", kUnit)) << messages();
  input::table_slots().value[0] = 3;
  EXPECT_TRUE(txform(kUnit));
  EXPECT_EQ(input::table_slots().value[0], 4);
  input::table_slots().value[0] = 200;
  EXPECT_FALSE(txform(kUnit));
}

// "1 + (1 + (1 + ... PH))" keeps a value pending per level: a thousand levels
// fill the token list, thirty overflow the stack of pending values. Both are
// capacity limits, which stop the run when the statement is compiled.
TEST_F(DeepNesting, PendingValuesBeyondTheLimitsStopTheRun) {
  auto pending = [](int depth) {
    std::string expression = "PH";
    for (int i = 0; i < depth; ++i) expression = "1 + (" + expression + ")";
    return " PH = " + expression;
  };
  for (auto [depth, reason] :
       {std::pair{1000, "EVAL: TOKEN LIST OVERFLOW"}, std::pair{30, "EVAL: STACK OVERFLOW"}}) {
    reset_job_state();
    input::table_slots().define(1, "PH", input::FieldType::real);
    try {
      txcard(pending(depth), kUnit);
      ADD_FAILURE() << depth << " levels: no stop";
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), reason);
    }
  }
}

TEST_F(DeepNesting, ShallowNestingStillEvaluates) {
  ASSERT_TRUE(txcard(" PH = " + nested(8, "PH + 1") + " * 2", kUnit)) << messages();
  input::table_slots().value[0] = 3;
  EXPECT_TRUE(txform(kUnit));
  EXPECT_EQ(input::table_slots().value[0], 8);
}

}  // namespace
}  // namespace loomkin::transform
