/*
 * Runs the pool and unpool commands as separate processes and checks exit status, messages and the
 * exact layout of the rewritten family file. Names in the arguments are relative to the scratch
 * directory, so a pooled file written by one command is found by the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace loomkin::test {
namespace {

const std::filesystem::path kData = std::filesystem::path(LOOMKIN_TEST_DATA) / "pooling";

std::string cli(const std::string& args) { return std::string(LOOMKIN_CLI) + " " + args; }

// pool and unpool are each other's inverse: the fixture comes back with the
// same counts and values (the layout of the numbers may differ).
TEST(PoolCommand, PoolThenUnpoolGivesTheFamilyFileBack) {
  auto dir = scratch_dir();
  CommandResult pool =
      run_command(cli("pool " + (kData / "families8.fam").string() + " six.fam b.txt"), dir);
  EXPECT_EQ(pool.status, 0) << pool.err;
  // The summary goes to standard output, while the texts of stopped runs are looked for in
  // standard error.
  EXPECT_NE(pool.out.find("    5 FAMILIES READ        30 OBSERVATIONS"), std::string::npos);
  // The inputs come first here too, so the family file that is first for pool is last for unpool.
  CommandResult unpool = run_command(cli("unpool six.fam b.txt eight.fam"), dir);
  EXPECT_EQ(unpool.status, 0) << unpool.err;
  auto lines = read_lines(dir / "eight.fam");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], " 8");
  // Eight counts that add up to 9, for the 9 values on the next line: 41, 1.5, 42 and 2.5 for the
  // first four counts, then 11 and 12, 13, 21 and 22.
  EXPECT_EQ(lines[1], " 1 1 1 1 2 1 1 1");
  EXPECT_EQ(lines[2], "  41.  1.5  42.  2.5  11.  12.  13.  21.  22.");
  EXPECT_EQ(lines[9], " 1 1 1 1 3 2 2 1");
  // Counts 3 2 2 1 at the end divide the last eight values into 101 to 103, 104 and 105, 201 and
  // 202, and 203.
  EXPECT_EQ(lines[10], "  80.  81.  82.  83.  101.  102.  103.  104.  105.  201.  202.  203.");
}

TEST(PoolCommand, BadFamilyIsAStoppedRunNamingTheFamily) {
  auto dir = scratch_dir();
  // The last two counts of family 2 are 1 phenotype and 2 indices. The number of values is right,
  // so the counts alone cause the refusal.
  write_file(dir / "bad.fam", "8\n0 0 0 0 0 0 0 0\n\n0 0 0 0 0 0 1 2\n1 2 3\n");
  CommandResult run = run_command(cli("pool bad.fam six.fam b.txt"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("POOL: FAMILY 2 OF bad.fam HAS MORE INDICES THAN PHENOTYPES IN A CLASS"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "six.fam"));
}

TEST(PoolCommand, UsageAndHelp) {
  auto dir = scratch_dir();
  // Both commands take three names: two are too few and four too many, and either gives status 2.
  EXPECT_EQ(run_command(cli("pool a b"), dir).status, 2);
  EXPECT_EQ(run_command(cli("unpool a b c d"), dir).status, 2);
  CommandResult pool_help = run_command(cli("pool --help"), dir);
  EXPECT_EQ(pool_help.status, 0);
  EXPECT_NE(pool_help.out.find("usage: loomkin pool FAMILIES POOLED CLASSB"), std::string::npos);
  CommandResult unpool_help = run_command(cli("unpool -h"), dir);
  EXPECT_EQ(unpool_help.status, 0);
  EXPECT_NE(unpool_help.out.find("usage: loomkin unpool POOLED CLASSB FAMILIES"),
            std::string::npos);
}

}  // namespace
}  // namespace loomkin::test
