// Hostile arguments of the exported routines: a unit number outside 0..99
// ends the run with status 1 and a message naming the unit; file names that
// fill their 60 characters without a blank or NUL are read to their end and
// no further.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostile_run.h"
#include "input/fm_card.h"
#include "input/variable_table.h"
#include "loomkin/driver.h"
#include "loomkin/input.h"

namespace loomkin::robustness {
namespace {

TEST(HostileExportedArguments, AUnitOutOfRangeEndsTheRunNamingIt) {
  const std::int32_t terse = 6, one = 1;
  for (const std::int32_t unit : {-1, 100, 2147483647}) {
    SCOPED_TRACE(unit);
    const std::string named = "illegal unit number \\(unit " + std::to_string(unit) + "\\)";
    EXPECT_EXIT(
        {
          input::initfm();
          if (!input::fmcard(" (F4.0,1X,I1,1X,F6.2) ID PO PH", terse, terse)) std::exit(3);
          readat_(&unit, &terse);
        },
        ::testing::ExitedWithCode(1), named);
    EXPECT_EXIT(advfil_(&unit, &one), ::testing::ExitedWithCode(1), named);
    EXPECT_EXIT(eject_(&unit), ::testing::ExitedWithCode(1), named);
    std::int32_t nv = 0, nfam = 0, ldn = 6, maxfam = 1, maxobs = 1;
    std::vector<std::int32_t> nfv(6);
    std::vector<float> x(1);
    EXPECT_EXIT(getfam_(&nv, &nfam, nfv.data(), x.data(), &ldn, &maxfam, &maxobs, &unit, &terse),
                ::testing::ExitedWithCode(1), named);
  }
}

// A name of exactly 60 non-blank characters, in a buffer of exactly that size.
std::vector<char> name_field(const std::string& stem) {
  std::string name = stem + std::string(60 - stem.size() - 4, 'x') + ".txt";
  return std::vector<char>(name.begin(), name.end());
}

TEST(HostileExportedArguments, FileNamesOfSixtyNonBlankCharacters) {
  const std::filesystem::path dir = test::scratch_dir() / "names60";
  std::filesystem::create_directories(dir);
  const std::vector<char> job = name_field("job"), data = name_field("data"),
                          terse = name_field("terse"), prolix = name_field("prolix");
  const auto path = [&](const std::vector<char>& name) {
    return dir / std::string(name.begin(), name.end());
  };
  test::write_file(path(job), example_job());
  test::write_file(path(data), example_data());
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(3);
        loom3a_(job.data(), data.data(), terse.data(), prolix.data());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string report = test::read_file(path(terse));
  EXPECT_NE(report.find(" JOB FILE:           " + std::string(job.begin(), job.end()) + "\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(std::filesystem::exists(path(prolix)));
}

}  // namespace
}  // namespace loomkin::robustness
