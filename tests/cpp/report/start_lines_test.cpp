// The report lines of the starts against lines written out by hand.
#include "report/start_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/record_io.h"
#include "support/test_support.h"

namespace loomkin::report {
namespace {

constexpr int kUnit = 34;

// The callback writes to kUnit itself and takes no argument. The unit is closed before reading,
// and each call returns just the lines of its own callback.
template <class Write>
std::vector<std::string> lines_of(Write write) {
  const auto file = test::scratch_dir() / "lines.txt";
  io::open(kUnit, file.string(), io::OpenStatus::unknown);
  write();
  io::close(kUnit);
  return test::read_lines(file);
}

// Names are padded to three characters as in the parameter tables; the expected lines show them
// trimmed.
const std::vector<std::string_view> kNames{"H  ", "C  ", "Y  ", "Z  ", "M  ", "U  ", "P  ",
                                           "FF ", "FM ", "B  ", "I  ", "V  ", "J  ", "W  "};

TEST(StartLines, NameTheAutomaticPathsInParameterOrder) {
  fit::AutomaticStarts starts;
  // Positions 0, 1, 7 and 12 are H, C, FF and J. With nothing fitted, not even the blank line is
  // written, as the second check requires.
  for (std::size_t p : {0u, 1u, 7u, 12u}) starts.fitted[p] = true;
  starts.count = 4;
  EXPECT_EQ(
      lines_of([&] { write_automatic_starts(kUnit, kNames, starts); }),
      (std::vector<std::string>{
          "", " AUTOMATIC STARTING VALUES (FITTED TO THE APPROXIMATE CORRELATIONS): H C FF J"}));
  EXPECT_EQ(lines_of([&] { write_automatic_starts(kUnit, kNames, fit::AutomaticStarts{}); }),
            std::vector<std::string>{});
}

TEST(StartLines, TabulateTheOptimaBestFirst) {
  fit::MultiStartOutcome outcome;
  outcome.best_start = outcome.lowest_start = 7;
  outcome.best_converged = true;
  // The members are not in the order of the printed columns: the difference comes fourth and the
  // converged count last, but the table prints converged before difference. Reported start 7 may
  // differ from FIRST, which is 6 here.
  outcome.optima = {{4306.67508, 3, 6, 1.2e-6, 3}, {4308.26023, 7, 1, 0.380017, 5}};
  EXPECT_EQ(
      lines_of([&] { write_optima(kUnit, 10, outcome); }),
      (std::vector<std::string>{
          "", "", "  10 STARTS REACHED   2 DISTINCT OPTIMA; THE ONE REPORTED IS THAT OF START   7",
          "", "       -2 LN L    STARTS     FIRST CONVERGED    LARGEST DIFFERENCE FROM THE LOWEST",
          "     4306.6751         3         6         3        0.000001",
          "     4308.2602         7         1         5        0.380017"}));
  outcome.optima.resize(1);
  EXPECT_EQ(lines_of([&] { write_optima(kUnit, 3, outcome); })[2],
            "   3 STARTS REACHED   1 DISTINCT OPTIMUM; THE ONE REPORTED IS THAT OF START   7");
}

// -2 ln L of a million families in large units is wider than its (F13.4).
TEST(StartLines, AnOptimumTooWideForItsFieldIsWrittenWithFewerDecimals) {
  fit::MultiStartOutcome outcome;
  outcome.best_start = outcome.lowest_start = 1;
  outcome.best_converged = true;
  // With four decimals the first number needs 14 places, one more than the field has, so two
  // decimals are expected. The difference still fits its own column with all six.
  outcome.optima = {{123456789.12345, 2, 1, 12345678.5, 2}};
  EXPECT_EQ(lines_of([&] { write_optima(kUnit, 2, outcome); })[5],
            "  123456789.12         2         1         2 12345678.500000");
}

TEST(StartLines, SayWhenTheLowestEndDidNotConverge) {
  fit::MultiStartOutcome outcome;
  outcome.best_start = 1;
  outcome.best_converged = true;
  outcome.lowest_start = 6;
  outcome.lowest_minus_2_ln_l = 2038.163306;
  outcome.optima = {{2038.163306, 1, 6, 0.0, 0}, {2046.8219, 9, 1, 12.229464, 9}};
  const std::vector<std::string> lines = lines_of([&] { write_optima(kUnit, 10, outcome); });
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3],
            " START   6 ENDED LOWER (-2 LN L =    2038.1633) BUT DID NOT CONVERGE; THE LOWEST "
            "CONVERGED END IS REPORTED");
  // Without a converged start there is no better-qualified end to prefer, so the lowest one is
  // reported and the note changes accordingly.
  outcome.best_converged = false;
  outcome.best_start = 6;
  EXPECT_EQ(lines_of([&] { write_optima(kUnit, 10, outcome); })[3],
            " NO START CONVERGED: THE LOWEST END IS REPORTED");
}

}  // namespace
}  // namespace loomkin::report
