// Family files whose counts claim a billion values or variables, pooled
// through the CLI: status 1, the file named and the reader's reason given.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace loomkin::robustness {
namespace {

TEST(HostileFamilyFile, ABillionClaimedValuesAreRefusedNamingTheFile) {
  struct Case {
    const char* content;
    const char* reason;
  };
  // Each claim sits at a different depth of the file. The first is a value count of family 1. In
  // the second, family 1 is whole (its counts add up to 6 and six values follow), so reading gets
  // as far as the negative count of family 2. The third is the leading number of the file.
  const Case cases[] = {
      {"8\n1000000000 0 0 0 0 0 0 0\n1 2 3\n",
       "GETFAM: FAMILY 1 HAS MORE THAN 15 VALUES OF A VARIABLE"},
      {"8\n1 1 1 1 1 0 1 0\n1 2 3 4 5 6\n0 0 0 0 0 0 0 -1000000000\n",
       "GETFAM: FAMILY 2 HAS A NEGATIVE COUNT"},
      {"1000000000\n1 1 1\n", "GETFAM: MAX NO. GROUPS EXCEEDED"},
  };
  const auto dir = test::scratch_dir() / "billion";
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    test::write_file(dir / "families.txt", c.content);
    const auto run = test::run_command(
        std::string(LOOMKIN_CLI) + " pool families.txt pooled.txt classb.txt", dir);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("POOL: ERROR IN FAMILY FILE families.txt"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(std::string("STOP ") + c.reason + " statement executed"),
              std::string::npos)
        << run.err;
    // AddressSanitizer also exits with 1 by default, so the status alone could not tell its abort
    // from a refusal.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace loomkin::robustness
