#include "io/record_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <thread>

#include "host/stop.h"
#include "io/libf2c.h"
#include "support/test_support.h"

extern "C" void sig_die(const char* text, int kill);

namespace loomkin::io {
namespace {

using Lines = std::vector<std::string>;

// Every test starts and ends with no unit of its own connected.
class RecordIo : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::scratch_dir(); }
  void TearDown() override { close_all(); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Runs `body`, which must stop the run, and returns what it wrote on standard
// error: exactly one line, which is also the reason the stop carries.
template <class Body>
std::string error_line_of(Body&& body) {
  ::testing::internal::CaptureStderr();
  std::string reason = "(no stop)";
  try {
    body();
  } catch (const host::Stop& stop) {
    EXPECT_EQ(stop.text(), "");  // an I/O error is a silent stop with a reason
    reason = stop.what();
  }
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, reason + "\n");
  return reason;
}

// ---- formatted write -------------------------------------------------------

#define WRITES(...) \
  [](int unit, std::string_view format) { write(unit, format __VA_OPT__(, ) __VA_ARGS__); }

struct WriteCase {
  const char* format;
  std::function<void(int, std::string_view)> write_items;
  Lines lines;
};

std::string fixed(const char* c_format, const std::vector<double>& values) {
  std::string text;
  char field[32];
  for (double v : values) {
    std::snprintf(field, sizeof field, c_format, v);
    text += field;
  }
  return text;
}

std::vector<double> sequence(int n, double first, double step) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}

const std::vector<double> kEighteen = sequence(18, 1.125, 1.5);
const std::vector<double> kTwelve = sequence(12, 1.03125, 0.25);
const std::array<std::int32_t, 3> kThree{1, 2, 3};
const std::array<std::string_view, 6> kLabels{"PF", "IF", "PM", "IM", "PC", "IC"};
const std::array<std::string_view, 2> kPair{"ab", "cd"};

const std::string kBlanks11(11, ' ');

const WriteCase kWriteCases[] = {
    // nX, Iw, Iw.m
    {"(3X,A)", WRITES("ab"), {"   ab"}},
    {"(I5,I4,I1)", WRITES(42, -7, 0), {"   42  -70"}},
    {"(I5.3,1X,I2.2,':',I2.2)", WRITES(7, 5, 0), {"  007 05:00"}},
    // Fw.d: a zero before a bare point where the field has room; no minus on a zero
    {"(F8.3,F7.2,F6.3,F4.3,F5.1)",
     WRITES(3.14159, -12.3456, 0.5, 0.5, -0.04),
     {"   3.142 -12.35 0.500.500  0.0"}},
    {"(F6.2)", WRITES(1.5f), {"  1.50"}},
    // Ew.d and Gw.d (G chooses F editing with four trailing blanks in range)
    {"(E12.4,E10.3)", WRITES(12345.678, -0.000123456), {"  0.1235E+05-0.123E-03"}},
    {"(G12.4,G12.4,G12.4)", WRITES(3.5, 1.0e6, 0.01), {"   3.500      0.1000E+07  0.1000E-01"}},
    // 1P scales E and G output, stays in force, also after reversion; F is scaled too
    {"(1P,E12.4,E12.4,G12.4,G12.4)",
     WRITES(12345.678, 0.5, 3.5, 1.0e6),
     {"  1.2346E+04  5.0000E-01   3.500      1.0000E+06"}},
    {"(1P,(E12.4))", WRITES(12345.678, 0.5), {"  1.2346E+04", "  5.0000E-01"}},
    {"(1PE12.4,F8.3)", WRITES(12345.678, 0.5), {"  1.2346E+04   5.000"}},
    // A and Aw: a shorter item is right-justified, a longer one keeps its start
    {"(A3,A6,A)", WRITES("hello", "ab", "xyz"), {"hel    abxyz"}},
    {"(1X,A,'.')", WRITES(""), {" ."}},
    // literals
    {"('it''s',1X,A)", WRITES("x"), {"it's x"}},
    {"(1X,5HHELLO,I2)", WRITES(3), {" HELLO 3"}},
    {"( 1x , i3 , a )", WRITES(7, "z"), {"   7z"}},
    // "/" and ":"
    {"(' a',/,' b')", WRITES(), {" a", " b"}},
    {"(A,/)", WRITES("x"), {"x", ""}},
    {"(//)", WRITES(), {"", "", ""}},
    {"(' X=',I3,:,' Y=',I3)", WRITES(1), {" X=  1"}},
    {"(' X=',I3,:,' Y=',I3)", WRITES(1, 2), {" X=  1 Y=  2"}},
    // repeat counts on descriptors and groups
    {"(6(9X,A3,1X))",
     WRITES(kLabels),
     {"          PF" + kBlanks11 + "IF" + kBlanks11 + "PM" + kBlanks11 + "IM" + kBlanks11 + "PC" +
      kBlanks11 + "IC"}},
    {"(1X,11('<>='))", WRITES(), {" <>=<>=<>=<>=<>=<>=<>=<>=<>=<>=<>="}},
    {"(18F7.3)", WRITES(kEighteen), {fixed("%7.3f", kEighteen)}},
    {"(10X,10F8.5)",
     WRITES(kTwelve),
     {"          " + fixed("%8.5f", {kTwelve.begin(), kTwelve.begin() + 10}),
      "          " + fixed("%8.5f", {kTwelve.begin() + 10, kTwelve.end()})}},
    // reversion: to the last top-level group with its repeat count, else to the start
    {"(1X,'H',(I3))", WRITES(1, 2, 3), {" H  1", "  2", "  3"}},
    {"(A,2(1X,I1))", WRITES("x", 1, 2, 3, 4), {"x 1 2", " 3 4"}},
    {"(1X,3F8.3)",
     WRITES(std::vector<double>{1, 2, 3, 4}),
     {"    1.000   2.000   3.000", "    4.000"}},
    // literals after the last item, also on every record of a reversion
    {"(1X,I3,' END')", WRITES(5), {"   5 END"}},
    {"(I2,' |')", WRITES(1, 2), {" 1 |", " 2 |"}},
    {"(' N=',I3)", WRITES(), {" N="}},
    // a value that does not fit its field
    {"(F10.5)", WRITES(123456.0), {"**********"}},
    {"(I3,F4.1)", WRITES(12345, -99.5), {"*******"}},
    // arrays of items
    {"(1X,3I4)", WRITES(kThree), {"    1   2   3"}},
    {"(1X,2A2,F5.1)", WRITES(kPair, 1.5), {" abcd  1.5"}},
};

TEST_F(RecordIo, WritesEveryFormatFeatureOfTheReports) {
  const std::string file = path("table.txt");
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.format);
    open(30, file, OpenStatus::unknown);
    c.write_items(30, c.format);
    close(30);
    EXPECT_EQ(test::read_lines(file), c.lines);
  }
}

TEST_F(RecordIo, ListDirectedWriteStartsWithABlankAndWritesTextBare) {
  const std::string file = path("list.txt");
  open(30, file, OpenStatus::unknown);
  write_list(30, "<EOF>");
  write_list(30, "** INVALID POSITION CODE **", 4.0);
  write_list(30, 1, -7);
  write_list(30, 2.5, "x");  // the standard puts no separator next to bare text
  write_list(30, 0.5, -0.25f);  // no zero before the point, unlike F and E fields
  // a record is broken before a text that would run past column 80, never inside one
  write_list(30, "x", std::string(78, 'c'));
  write_list(30, std::string(90, 'd'));
  close(30);
  EXPECT_EQ(test::read_lines(file),
            (Lines{" <EOF>", " ** INVALID POSITION CODE **  4.", " 1 -7", "  2.5x", "  .5 -.25", " x",
                   " " + std::string(78, 'c'), " " + std::string(90, 'd')}));
}

TEST_F(RecordIo, ListDirectedNumbersReadBackToTheirValues) {
  const std::string file = path("values.txt");
  open(30, file, OpenStatus::unknown);
  write_list(30, 3, 0.1, -2.5e-7, 1.0e10, "  ");
  close(30);
  open(30, file, OpenStatus::old_file);
  std::int32_t i = 0;
  double a = 0, b = 0, c = 0;
  ASSERT_EQ(read_list(30, i, a, b, c), ReadOutcome::record);
  EXPECT_EQ(i, 3);
  // libf2c writes nine significant digits
  EXPECT_NEAR(a, 0.1, 1e-9);
  EXPECT_NEAR(b, -2.5e-7, 1e-16);
  EXPECT_NEAR(c, 1.0e10, 1.0);
}

TEST_F(RecordIo, WritesToStandardOutputOnUnitSix) {
  ::testing::internal::CaptureStdout();
  write(kStdout, "(' ON UNIT ',I1)", 6);
  flush(kStdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " ON UNIT 6\n");
}

// A first write to unit 6, in a process that has done no other I/O (a
// routine called from C before any entry point), goes to standard output,
// not to a file "fort.6".
TEST(RecordIoFreshProcess, UnitSixIsStandardOutputFromTheFirstWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, libf2c not started
  const auto dir = loomkin::test::scratch_dir();
  EXPECT_EXIT(
      {
        std::filesystem::current_path(dir);
        write(kStdout, "(' FIRST WRITE')");
        flush(kStdout);
        std::fprintf(stderr, std::filesystem::exists("fort.6") ? "fort.6\n" : "console\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^console\n$");
  EXPECT_FALSE(std::filesystem::exists(dir / "fort.6"));
}

// ---- formatted read ------------------------------------------------------

TEST_F(RecordIo, ReadsALineIntoALongerBufferPaddedWithBlanks) {
  const std::string file = path("card.txt");
  std::string line(80, ' ');
  for (int i = 0; i < 80; ++i) line[i] = static_cast<char>('!' + i);
  test::write_file(file, line + "\nshort\n");
  open(30, file, OpenStatus::old_file);
  std::array<char, 256> card;
  card.fill('#');
  ASSERT_EQ(read(30, "(A)", CharField(card)), ReadOutcome::record);
  EXPECT_EQ(std::string(card.data(), 80), line);
  EXPECT_EQ(std::string(card.data() + 80, 176), std::string(176, ' '));
  std::array<char, 6> word;
  ASSERT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::record);
  EXPECT_EQ(std::string(word.data(), 6), "short ");
}

struct NumericCase {
  const char* format;
  const char* text;
  double value;
};

TEST_F(RecordIo, IgnoresBlanksInNumericFields) {
  const NumericCase cases[] = {
      {"(I5)", " 1 2 ", 12},        {"(I5)", "     ", 0},           {"(I3)", "-4 ", -4},
      {"(F6.2)", "  1234", 12.34},  {"(F6.2)", " 1.5  ", 1.5},      {"(F6.2)", "      ", 0},
      {"(F8.0)", " 2 5. 5 ", 25.5}, {"(E10.2)", " 1.5E+02  ", 150}, {"(F5.0)", "-3e1 ", -30},
      // zeros on both sides of an ignored blank
      {"(F6.2)", "0 0   ", 0},      {"(F6.2)", "00 000", 0},        {"(F8.3)", "-0 0 10 ", -0.01},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " on '" + c.text + "'");
    double value = -1;
    std::int32_t integer = -1;
    bool is_integer = c.format[1] == 'I';
    ReadOutcome got = is_integer ? read_internal(c.text, c.format, integer)
                                 : read_internal(c.text, c.format, value);
    ASSERT_EQ(got, ReadOutcome::record);
    EXPECT_DOUBLE_EQ(is_integer ? integer : value, c.value);
  }
  // the same rule on a file unit
  const std::string file = path("numbers.txt");
  test::write_file(file, " 1 2     3.5\n");
  open(30, file, OpenStatus::old_file);
  std::int32_t i = -1, blank = -1;
  double x = -1;
  ASSERT_EQ(read(30, "(I4,I3,F6.1)", i, blank, x), ReadOutcome::record);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(blank, 0);
  EXPECT_DOUBLE_EQ(x, 3.5);
}

TEST_F(RecordIo, ReadsPastTheEndOfAShortRecordAsBlanks) {
  const std::string file = path("short.txt");
  test::write_file(file, "ab\n789\nnext\n");
  open(30, file, OpenStatus::old_file);
  std::array<char, 5> text;
  std::int32_t i = -1, j = -1;
  double x = -1;
  ASSERT_EQ(read(30, "(A5,I3,F6.2)", CharField(text), i, x), ReadOutcome::record);
  EXPECT_EQ(std::string(text.data(), 5), "ab   ");
  EXPECT_EQ(i, 0);
  EXPECT_EQ(x, 0.0);
  // a numeric field cut short by the end of the record reads the digits present
  ASSERT_EQ(read(30, "(I2,I5)", i, j), ReadOutcome::record);
  EXPECT_EQ(i, 78);
  EXPECT_EQ(j, 9);
  ASSERT_EQ(read(30, "(A)", CharField(text)), ReadOutcome::record);
  EXPECT_EQ(std::string(text.data(), 5), "next ");
}

TEST_F(RecordIo, ReportsTheEndOfFileAgainAndAgainUntilRewound) {
  const std::string file = path("end.txt");
  test::write_file(file, "one\ntwo");  // the last line has no newline
  open(30, file, OpenStatus::old_file);
  std::array<char, 3> word;
  ASSERT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::record);
  ASSERT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::record);
  EXPECT_EQ(std::string(word.data(), 3), "two");
  word.fill('#');
  EXPECT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::end_of_file);
  EXPECT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::end_of_file);
  EXPECT_EQ(read_list(30), ReadOutcome::end_of_file);
  EXPECT_EQ(std::string(word.data(), 3), "###");  // untouched at the end of file
  rewind(30);
  ASSERT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::record);
  EXPECT_EQ(std::string(word.data(), 3), "one");

  // a last line without a newline is a record like any other, padded with blanks
  test::write_file(path("unterminated.txt"), "7 8\nab");
  open(32, path("unterminated.txt"), OpenStatus::old_file);
  std::array<char, 5> padded;
  ASSERT_EQ(read_list(32), ReadOutcome::record);
  ASSERT_EQ(read(32, "(A5)", CharField(padded)), ReadOutcome::record);
  EXPECT_EQ(std::string(padded.data(), 5), "ab   ");
  EXPECT_EQ(read(32, "(A5)", CharField(padded)), ReadOutcome::end_of_file);
  rewind(32);
  std::int32_t i = 0;
  ASSERT_EQ(read_list(32, i), ReadOutcome::record);
  ASSERT_EQ(read_list(32), ReadOutcome::record);
  EXPECT_EQ(read_list(32), ReadOutcome::end_of_file);

  test::write_file(path("empty.txt"), "");
  open(31, path("empty.txt"), OpenStatus::old_file);
  EXPECT_EQ(read(31, "(A)", CharField(word)), ReadOutcome::end_of_file);
}

// After an error libf2c has skipped the rest of the failing record: the next
// statement reads the next record, and works as if nothing had happened.
TEST_F(RecordIo, ErrorBranchLeavesItemsAndMovesToTheNextRecord) {
  const std::string file = path("bad.txt");
  test::write_file(file, "12a45\n  1 2\nxyz\n7 8\n");
  open(30, file, OpenStatus::old_file);
  std::int32_t i = -1, j = -1;
  EXPECT_EQ(read_or_error(30, "(I3,I2)", i, j), ReadOutcome::error);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(j, -1);
  ASSERT_EQ(read_or_error(30, "(I3,I2)", i, j), ReadOutcome::record);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 2);
  EXPECT_EQ(read_list_or_error(30, i), ReadOutcome::error);
  ASSERT_EQ(read_list(30, i, j), ReadOutcome::record);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(j, 8);
  EXPECT_EQ(read_or_error(30, "(I3)", i), ReadOutcome::end_of_file);

  // a FORMAT error takes the error branch too, and consumes nothing
  rewind(30);
  EXPECT_EQ(read_or_error(30, "(I3", i), ReadOutcome::error);
  std::array<char, 5> text;
  ASSERT_EQ(read(30, "(A)", CharField(text)), ReadOutcome::record);
  EXPECT_EQ(std::string(text.data(), 5), "12a45");
}

TEST_F(RecordIo, ErrorWithoutABranchStopsWithOneLineOnStandardError) {
  const std::string file = path("bad.txt");
  test::write_file(file, " AB   42\nnext\n");
  open(31, file, OpenStatus::old_file);
  std::int32_t i = 0;
  EXPECT_EQ(error_line_of([&] { read(31, "(I3)", i); }),
            "formatted read: read unexpected character (unit 31, file " + file + ")");
  EXPECT_EQ(error_line_of([&] { read_list(31, i); }),
            "list-directed read: incomprehensible list input (unit 31, file " + file + ")")
      << "the failing record was skipped, so this reads 'next'";
  EXPECT_EQ(error_line_of([&] { write(31, "(Q5", "x"); }),
            "formatted write: error in format (unit 31, file " + file + ")");
  double x = 0;
  EXPECT_EQ(error_line_of([&] { write_internal(std::span<char>(), "(F3.1)", x); }),
            "internal write: off end of record (internal file)");
  // and the next statement works normally
  const std::string out = path("after.txt");
  open(32, out, OpenStatus::unknown);
  write(32, "(1X,I2)", 5);
  close(32);
  EXPECT_EQ(test::read_lines(out), Lines{"  5"});
}

// ---- list-directed read ----------------------------------------------------

TEST_F(RecordIo, ListDirectedReadSeparatesByBlanksCommasAndLineEnds) {
  const std::string file = path("list.txt");
  test::write_file(file, "1 2,3\n  4\n abc 5.5 rest\n6\n");
  open(30, file, OpenStatus::old_file);
  std::array<std::int32_t, 4> four{};
  ASSERT_EQ(read_list(30, std::span<std::int32_t>(four)), ReadOutcome::record);
  EXPECT_EQ(four, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
  std::array<char, 5> word;
  double x = 0;
  ASSERT_EQ(read_list(30, CharField(word), x), ReadOutcome::record);
  EXPECT_EQ(std::string(word.data(), 5), "abc  ");
  EXPECT_DOUBLE_EQ(x, 5.5);
  std::int32_t i = 0;
  ASSERT_EQ(read_list(30, i), ReadOutcome::record);  // the rest of a record is skipped
  EXPECT_EQ(i, 6);
  EXPECT_EQ(read_list(30, i), ReadOutcome::end_of_file);
}

// A byte past 127 is an ordinary character to the list-directed reader: not a
// number, and part of a text item.
TEST_F(RecordIo, ListDirectedReadTakesBytesPast127AsOrdinaryCharacters) {
  const std::string file = path("bytes.txt");
  test::write_file(file, "\xe9\n7 \xe9t\xe9\n");
  open(30, file, OpenStatus::old_file);
  std::int32_t i = -1;
  EXPECT_EQ(read_list_or_error(30, i), ReadOutcome::error);
  EXPECT_EQ(i, -1);
  std::array<char, 4> word;
  ASSERT_EQ(read_list(30, i, CharField(word)), ReadOutcome::record);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(std::string(word.data(), word.size()), "\xe9t\xe9 ");
}

// An integer item holds 32 bits; a value beyond them is an error, never a
// wrapped or saturated number.
TEST_F(RecordIo, ListDirectedIntegerBeyondThirtyTwoBitsIsAnError) {
  const std::string file = path("big.txt");
  test::write_file(file, "2147483647 -2147483648\n2147483648\n-2147483649\n");
  open(30, file, OpenStatus::old_file);
  std::int32_t high = 0, low = 0;
  ASSERT_EQ(read_list(30, high, low), ReadOutcome::record);
  EXPECT_EQ(high, 2147483647);
  EXPECT_EQ(low, -2147483647 - 1);
  for (int n = 0; n < 2; ++n) {
    std::int32_t i = 5;
    EXPECT_EQ(read_list_or_error(30, i), ReadOutcome::error);
    EXPECT_EQ(i, 5);
  }
}

// An I field whose value does not fit a 32-bit item is an error, as it is
// in list-directed input, not the value with its high digits cut off; past
// nineteen digits libf2c's sum would overflow.
TEST_F(RecordIo, IntegerFieldBeyondThirtyTwoBitsIsAnError) {
  struct Field {
    const char* text;
    const char* format;
    bool fits;
    std::int32_t value;
  };
  const Field fields[] = {
      {"2147483647", "(I10)", true, 2147483647},
      {"-2147483648", "(I11)", true, -2147483647 - 1},
      {" 2 147 483 647", "(BN,I14)", true, 2147483647},
      {"2147483648", "(I10)", false, 0},
      {"-2147483649", "(I11)", false, 0},
      {"99999999999", "(I12)", false, 0},
      {"214748365 ", "(BZ,I10)", false, 0},  // the trailing blank is a zero
      {"12345678901234567890123", "(I23)", false, 0},
      {"-99999999999999999999999999", "(I27)", false, 0},
      {"77777777777", "(O11)", false, 0},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.text);
    std::int32_t i = 5;
    EXPECT_EQ(read_internal(f.text, f.format, i),
              f.fits ? ReadOutcome::record : ReadOutcome::error);
    EXPECT_EQ(i, f.fits ? f.value : 5);
  }
  // from a file the error branch moves on to the next record
  const std::string file = path("wide.txt");
  test::write_file(file, "99999999999 1\n12 3\n");
  open(30, file, OpenStatus::old_file);
  std::int32_t i = -1, j = -1;
  EXPECT_EQ(read_or_error(30, "(I11,I2)", i, j), ReadOutcome::error);
  EXPECT_EQ(i, -1);
  ASSERT_EQ(read_or_error(30, "(I2,I2)", i, j), ReadOutcome::record);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(j, 3);
}

TEST_F(RecordIo, ListDirectedReadWithoutItemsSkipsOneRecord) {
  const std::string file = path("skip.txt");
  test::write_file(file, "first line\n2\n");
  open(30, file, OpenStatus::old_file);
  ASSERT_EQ(read_list(30), ReadOutcome::record);
  std::int32_t i = 0;
  ASSERT_EQ(read_list(30, i), ReadOutcome::record);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(read_list(30), ReadOutcome::end_of_file);
}

// libf2c stores an item through a union that a double aligns; a float or an
// integer that is only aligned for itself must still be read (the sanitizer
// build reports a store through the misaligned union).
TEST_F(RecordIo, ReadsFloatsAndIntegersAlignedOnlyForThemselves) {
  const std::string file = path("aligned.txt");
  test::write_file(file, "1.5 -2 7\n  2.25   -3\n");
  struct alignas(8) Items {
    float pad_f;
    float f;
    std::int32_t pad_i;
    std::int32_t i;
  };
  Items items{0, 0, 0, 0};
  open(30, file, OpenStatus::old_file);
  ASSERT_EQ(read_list(30, items.f, items.i), ReadOutcome::record);
  EXPECT_EQ(items.f, 1.5f);
  EXPECT_EQ(items.i, -2);
  ASSERT_EQ(read(30, "(F6.2,I5)", items.f, items.i), ReadOutcome::record);
  EXPECT_EQ(items.f, 2.25f);
  EXPECT_EQ(items.i, -3);
}

// ---- internal files ----------------------------------------------------------

TEST_F(RecordIo, InternalWriteFillsTheBufferAndBlanksTheRest) {
  std::array<char, 18> stamp;
  stamp.fill('#');
  write_internal(stamp, "(I2.2,'-',A3,'-',I2.2,' ',I2,':',I2.2,':',I2.2)", 5, "MAR", 89, 9, 7, 0);
  EXPECT_EQ(std::string(stamp.data(), 18), "05-MAR-89  9:07:00");
  std::array<char, 6> field;
  field.fill('#');
  write_internal(field, "(I2)", 12);
  EXPECT_EQ(std::string(field.data(), 6), "12    ");
  write_internal(field, "(A6)", "abcdef");  // exactly full
  EXPECT_EQ(std::string(field.data(), 6), "abcdef");
}

TEST_F(RecordIo, InternalWriteNeverDropsOrOverrunsSilently) {
  std::array<char, 12> guarded;
  guarded.fill('#');
  std::span<char> four(guarded.data() + 4, 4);
  const char* kOff = "internal write: off end of record (internal file)";
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(I2,I3)", 1, 2); }), kOff);
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(A4,' ')", "abcd"); }), kOff);
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(A2,2X,A1)", "ab", "c"); }), kOff);
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(I1)", 1, 2, 3, 4, 5); }), kOff);
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(A)", "", "", ""); }), kOff);
  // the reversion starts new records before the item is refused; none is
  // blanked past the buffer
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(I1)", 1, 2.5); }),
            "internal write: item type does not match its FORMAT descriptor (internal file)");
  EXPECT_EQ(error_line_of([&] { write_internal(four, "(A1,/,/,A1)", "a", "b"); }),
            "internal write: FORMAT starts a second record of an internal file (internal file)");
  EXPECT_EQ(std::string(guarded.data(), 4), "####");
  EXPECT_EQ(std::string(guarded.data() + 8, 4), "####");
  // a list-directed write after an internal one goes to its unit as usual
  const std::string file = path("after.txt");
  open(30, file, OpenStatus::unknown);
  write_list(30, "ok");
  close(30);
  EXPECT_EQ(test::read_lines(file), Lines{" ok"});
}

TEST_F(RecordIo, InternalReadReturnsConversionErrors) {
  double x = -1;
  EXPECT_EQ(read_internal("1.2.3", "(F5.0)", x), ReadOutcome::error);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(read_internal("12", "(F6.2)", x), ReadOutcome::record);  // implied decimals
  EXPECT_DOUBLE_EQ(x, 0.12);
  std::array<char, 4> text;
  EXPECT_EQ(read_internal("ab", "(A4)", CharField(text)), ReadOutcome::record);
  EXPECT_EQ(std::string(text.data(), 4), "ab  ");
  EXPECT_EQ(read_internal("ab", "(A1,/,A1)", CharField(text), CharField(text)),
            ReadOutcome::end_of_file);
}

// A field read past the end of an internal record reads blanks; a position
// moved back from there (T, TL) is in the record again, never before it.
TEST_F(RecordIo, InternalReadMovesBackIntoTheRecordFromPastItsEnd) {
  const std::string record = "12345678901234567890";
  std::array<char, 30> text;
  double x = -1, y = -1;
  ASSERT_EQ(read_internal(record, "(A30,T1,F5.0,TL2,F3.0)", CharField(text), x, y),
            ReadOutcome::record);
  EXPECT_EQ(std::string(text.data(), text.size()), record + std::string(10, ' '));
  EXPECT_EQ(x, 12345);
  EXPECT_EQ(y, 456);
  // Hollerith texts read the record too; here they run 56 columns past its
  // end before the T1 and the F2.0 that reads columns 1 and 2
  std::int32_t i = -1;
  ASSERT_EQ(read_internal(record, "(I3,8(5H.....,1H.,1H.),T1,F2.0)", i, x),
            ReadOutcome::record);
  EXPECT_EQ(i, 123);
  EXPECT_EQ(x, 12);
  ASSERT_EQ(read_internal(record, "(A30,TL15,F5.0)", CharField(text), x), ReadOutcome::record);
  EXPECT_EQ(x, 67890);  // columns 16 to 20
  ASSERT_EQ(read_internal(record, "(A30,TL5,F5.0)", CharField(text), x), ReadOutcome::record);
  EXPECT_EQ(x, 0);  // columns 26 to 30, past the end: blanks
}

// An empty internal file (a buffer without an address) reads as blanks and
// takes no characters; the sanitizer build sees libf2c's arithmetic on it.
TEST_F(RecordIo, EmptyInternalFileReadsBlanksAndTakesNothing) {
  std::int32_t i = -1;
  EXPECT_EQ(read_internal(std::string_view(), "(I4)", i), ReadOutcome::record);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(error_line_of([] { write_internal(std::span<char>(), "(I2)", 1); }),
            "internal write: off end of record (internal file)");
}

// ---- units ---------------------------------------------------------------------

TEST_F(RecordIo, OpenOldOfAMissingFileStopsNamingEverything) {
  const std::string missing = path("missing.txt");
  EXPECT_EQ(error_line_of([&] { open(32, missing, OpenStatus::old_file); }),
            "open: No such file or directory (unit 32, file " + missing + ")");
  EXPECT_FALSE(inquire(32).connected);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(error_line_of([&] { open(32, "   ", OpenStatus::unknown); }),
            "open: null file name (unit 32)");
  EXPECT_EQ(error_line_of([&] { open(32, dir_.string(), OpenStatus::old_file); }),
            "open: Is a directory (unit 32, file " + dir_.string() + ")");
}

// Names of any length: a path of 400 characters reads and writes as a short one does,
// and the unit knows its whole name.
TEST_F(RecordIo, OpensFilesOfNamesOfAnyLength) {
  const std::filesystem::path dir = dir_ / std::string(200, 'd') / std::string(150, 'e');
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "report.txt").string();
  ASSERT_GT(file.size(), 360u);
  open(30, file, OpenStatus::unknown);
  write(30, "(A)", "line");
  close(30);
  open(31, file, OpenStatus::old_file);
  EXPECT_EQ(inquire(31).name, file);
  std::array<char, 4> text;
  EXPECT_EQ(read(31, "(A4)", CharField(text)), ReadOutcome::record);
  EXPECT_EQ(std::string(text.data(), 4), "line");
  close(31);
}

// A FIFO (as a pipe, /dev/stdin or <(...)) is opened for reading only, so
// that its end is met when the writer closes it; it is read once into a
// copy, which can be rewound.
TEST_F(RecordIo, ReadsAFifoToItsEndAndRewindsItsCopy) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* out = std::fopen(fifo.c_str(), "w");
    std::fputs("first\nsecond\n", out);
    std::fclose(out);
  });
  open(33, fifo, OpenStatus::old_file);
  writer.join();
  EXPECT_TRUE(reads_a_copy(33));
  std::array<char, 6> text;
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(read(33, "(A6)", CharField(text)), ReadOutcome::record);
    EXPECT_EQ(std::string(text.data(), 6), "first ");
    EXPECT_EQ(read(33, "(A6)", CharField(text)), ReadOutcome::record);
    EXPECT_EQ(read(33, "(A6)", CharField(text)), ReadOutcome::end_of_file);
    rewind(33);
  }
  EXPECT_EQ(inquire(33).name, fifo);
  close(33);
  EXPECT_FALSE(reads_a_copy(33));
  const std::string file = path("plain.txt");
  test::write_file(file, "x\n");
  open(33, file, OpenStatus::old_file);
  EXPECT_FALSE(reads_a_copy(33));
  close(33);
}

// libf2c's own open (which still connects a unit read or written before any
// open) frees the name it copied when no mode opens the file; the leak
// sanitizer of the sanitizer build sees it otherwise.
TEST_F(RecordIo, LibF2cOpenThatFailsKeepsNoName) {
  const std::string file = path("no-such-folder/x.txt");
  for (int attempt = 0; attempt < 2; ++attempt) {
    olist control{};
    control.oerr = 1;
    control.ounit = 34;
    control.ofnm = const_cast<char*>(file.c_str());
    control.ofnmlen = static_cast<ftnlen>(file.size());
    control.osta = const_cast<char*>("UNKNOWN");
    EXPECT_NE(f_open(&control), 0);
    EXPECT_EQ(f__units[34].ufnm, nullptr);
  }
}

TEST_F(RecordIo, OpenUnknownCreatesOrOverwritesFromTheStart) {
  const std::string file = path("report.txt");
  open(30, file, OpenStatus::unknown);
  EXPECT_TRUE(std::filesystem::exists(file));
  close(30);
  test::write_file(file, "an old report, much longer than the new one\nsecond line\n");
  open(30, file, OpenStatus::unknown);
  write(30, "(A)", "new");
  flush(30);  // no old tail even before the file is closed
  EXPECT_EQ(test::read_file(file), "new\n");
  close(30);
  EXPECT_EQ(test::read_file(file), "new\n");
}

TEST_F(RecordIo, ReopeningAConnectedUnitStartsTheFileAgain) {
  const std::string file = path("job.txt");
  test::write_file(file, "first\nsecond\n");
  open(30, file, OpenStatus::old_file);
  std::array<char, 6> card;
  ASSERT_EQ(read(30, "(A)", CharField(card)), ReadOutcome::record);
  open(30, file, OpenStatus::old_file);
  ASSERT_EQ(read(30, "(A)", CharField(card)), ReadOutcome::record);
  EXPECT_EQ(std::string(card.data(), 6), "first ");

  const std::string out = path("out.txt");
  open(31, out, OpenStatus::unknown);
  write(31, "(A)", "one");
  write(31, "(A)", "two");
  open(31, out, OpenStatus::unknown);
  write(31, "(A)", "three");
  close(31);
  EXPECT_EQ(test::read_file(out), "three\n");
}

TEST_F(RecordIo, UnitUsedBeforeAnyOpenConnectsToFortN) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  test::write_file("fort.41", "an older and longer content\n");
  test::write_file("fort.42", "17\n");
  write(41, "(1X,A)", "fresh");
  flush(41);
  std::string written = test::read_file("fort.41");
  UnitInquiry unit = inquire(41);
  std::int32_t i = 0;
  ReadOutcome got = read_list(42, i);
  UnitInquiry read_unit = inquire(42);
  close_all();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(written, " fresh\n");
  EXPECT_TRUE(unit.connected);
  EXPECT_EQ(unit.name, "fort.41");
  EXPECT_EQ(got, ReadOutcome::record);
  EXPECT_EQ(i, 17);
  EXPECT_EQ(read_unit.name, "fort.42");
}

TEST_F(RecordIo, InquireTellsConnectionAndName) {
  EXPECT_FALSE(inquire(33).connected);
  EXPECT_FALSE(inquire(33).named);
  UnitInquiry out = inquire(kStdout);
  EXPECT_TRUE(out.connected);
  EXPECT_FALSE(out.named);
  const std::string file = path("name with blanks.txt");
  open(33, test::padded_name(file), OpenStatus::unknown);
  UnitInquiry unit = inquire(33);
  EXPECT_TRUE(unit.connected);
  EXPECT_TRUE(unit.named);
  EXPECT_EQ(unit.name, file);
  EXPECT_EQ(unit_file_name(33), file);
  close(33);
  EXPECT_FALSE(inquire(33).connected);
  EXPECT_EQ(unit_file_name(33), "fort.33");
}

TEST_F(RecordIo, RewindFlushAndClose) {
  const std::string file = path("work.txt");
  open(30, file, OpenStatus::unknown);
  write(30, "(A)", "alpha");
  flush(30);
  EXPECT_EQ(test::read_file(file), "alpha\n");
  write(30, "(A)", "beta");
  rewind(30);
  std::array<char, 5> word;
  ASSERT_EQ(read(30, "(A)", CharField(word)), ReadOutcome::record);
  EXPECT_EQ(std::string(word.data(), 5), "alpha");
  close(30);
  EXPECT_EQ(test::read_file(file), "alpha\nbeta\n");
  close(30);  // closing an unconnected unit is harmless
  // the standard streams stay connected when closed
  close(kStdout);
  EXPECT_TRUE(inquire(kStdout).connected);
  ::testing::internal::CaptureStdout();
  write(kStdout, "(A)", "still here");
  flush(kStdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "still here\n");
}

TEST_F(RecordIo, ScratchUnitTakesOutputAndLeavesNoFileBehind) {
  const auto before =
      std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                    std::filesystem::directory_iterator());
  open_scratch(31);
  const UnitInquiry open = inquire(31);
  EXPECT_TRUE(open.connected);
  write(31, "(A)", "nobody reads this");
  rewind(31);
  std::array<char, 6> word;
  ASSERT_EQ(read(31, "(A)", CharField(word)), ReadOutcome::record);
  EXPECT_EQ(std::string(word.data(), 6), "nobody");
  close(31);
  EXPECT_FALSE(inquire(31).connected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                          std::filesystem::directory_iterator()),
            before);
}

TEST_F(RecordIo, UnitOutOfRangeStopsEveryOperation) {
  std::int32_t i = 0;
  for (int unit : {-1, 100}) {
    SCOPED_TRACE(unit);
    const std::string at = " (unit " + std::to_string(unit) + ")";
    const std::string bad = ": illegal unit number" + at;
    EXPECT_EQ(error_line_of([&] { open(unit, path("x"), OpenStatus::unknown); }), "open" + bad);
    EXPECT_EQ(error_line_of([&] { inquire(unit); }), "inquire" + bad);
    EXPECT_EQ(error_line_of([&] { rewind(unit); }), "rewind" + bad);
    EXPECT_EQ(error_line_of([&] { flush(unit); }), "flush" + bad);
    EXPECT_EQ(error_line_of([&] { close(unit); }), "close" + bad);
    EXPECT_EQ(error_line_of([&] { write(unit, "(I1)", 1); }), "formatted write" + bad);
    EXPECT_EQ(error_line_of([&] { write_list(unit, 1); }), "list-directed write" + bad);
    EXPECT_EQ(error_line_of([&] { read(unit, "(I1)", i); }), "formatted read" + bad);
    EXPECT_EQ(error_line_of([&] { read_or_error(unit, "(I1)", i); }), "formatted read" + bad);
    EXPECT_EQ(error_line_of([&] { read_list(unit, i); }), "list-directed read" + bad);
  }
  EXPECT_FALSE(std::filesystem::exists(path("x")));
}

// ---- FORMATs the layer refuses -------------------------------------------------

TEST_F(RecordIo, RefusedFormatsStopCleanly) {
  const std::string file = path("f.txt");
  open(30, file, OpenStatus::unknown);
  const std::string at = " (unit 30, file " + file + ")";
  EXPECT_EQ(error_line_of([&] { write(30, "(I3,Q)", 1); }),
            "formatted write: error in format" + at);
  EXPECT_EQ(error_line_of([&] { write(30, "I3", 1); }), "formatted write: error in format" + at);
  EXPECT_EQ(error_line_of([&] { write(30, "(1X,'open)", 1); }),
            "formatted write: error in format" + at);
  EXPECT_EQ(error_line_of([&] { write(30, "(1X,20Hshort)"); }),
            "formatted write: error in format" + at);
  const std::string long_format = "(" + std::string(1100, ' ') + "I3)";
  EXPECT_EQ(error_line_of([&] { write(30, long_format, 1); }),
            "formatted write: FORMAT longer than 1023 characters" + at);
  const std::string deep = "(((((((((I1)))))))))";
  EXPECT_EQ(error_line_of([&] { write(30, deep, 1); }),
            "formatted write: FORMAT too complicated" + at);
  std::string many = "(";
  for (int k = 0; k < 160; ++k) many += "I1,";
  many += "I1)";
  EXPECT_EQ(error_line_of([&] { write(30, many, 1); }),
            "formatted write: FORMAT too complicated" + at);
  std::int32_t i = 0;
  EXPECT_EQ(read_internal("1", "(((((((((I1)))))))))", i), ReadOutcome::error);
  // FORMATs just inside those limits work
  write(30, "((((((((I1))))))))", 8);
  std::string wide = "(";
  for (int k = 0; k < 147; ++k) wide += "I1,";
  wide += "I1)";
  write(30, wide, std::vector<std::int32_t>(148, 7));
  close(30);
  EXPECT_EQ(test::read_lines(file), (Lines{"8", std::string(148, '7')}));
}

// FORMATs that libf2c reads otherwise than the notation does are refused by
// every formatted transfer, with the error branch where the caller has one,
// and nothing is read or written: a B not followed by N or Z (libf2c takes
// the next character for its second letter, so "BBZ4" is BN and a Z4), a
// position 0, a repeat count of 0, a literal quoted by the control character 2.
TEST_F(RecordIo, FormatsReadOtherwiseByLibf2cAreRefusedByEveryTransfer) {
  struct Refused {
    std::string format;
    const char* message;
  };
  const Refused refused[] = {
      {"(I3,8(5h(I5/,1h(1h(T0)F02(A8))", "error in format"},
      {"(BBZ4(X))HH.HHHt((", "error in format"},
      {"(B Z4,(X))", "error in format"},
      {"(BX,F5.0)", "error in format"},
      {"(F5.0,B)", "error in format"},
      {"(T0,F5.0)", "error in format"},
      {"(F5.0,TL0,F5.0)", "error in format"},
      {"(F5.0,TR 0,F5.0)", "error in format"},
      {"(F5.0,(0F5.0))", "error in format"},
      {"(F5.0,(\2F5.0\2))", "FORMAT repeats a part without data descriptors"},
  };
  const std::string file = path("refused.txt");
  test::write_file(file, "12345\n67890\n");
  open(30, file, OpenStatus::old_file);
  open(31, path("out.txt"), OpenStatus::unknown);
  const std::string at = " (unit 30, file " + file + ")";
  const std::string out_at = " (unit 31, file " + path("out.txt") + ")";
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.format);
    const std::string message = r.message;
    double x = -1, y = -1;
    bool ended = false;
    EXPECT_EQ(read_or_error(30, r.format, x, y), ReadOutcome::error);
    EXPECT_EQ(read_record_or_error(30, r.format, ended, x, y), ReadOutcome::error);
    EXPECT_EQ(read_internal("12345", r.format, x, y), ReadOutcome::error);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(error_line_of([&] { read(30, r.format, x, y); }), "formatted read: " + message + at);
    EXPECT_EQ(error_line_of([&] { write(31, r.format, 1.5, 2.5); }),
              "formatted write: " + message + out_at);
    std::array<char, 20> buffer;
    EXPECT_EQ(error_line_of([&] { write_internal(buffer, r.format, 1.5, 2.5); }),
              "internal write: " + message + " (internal file)");
  }
  double first = -1;
  ASSERT_EQ(read(30, "(F5.0)", first), ReadOutcome::record);
  EXPECT_EQ(first, 12345);
  close(31);
  EXPECT_EQ(test::read_lines(path("out.txt")), Lines{});
}

// libf2c would edit an integer under F as the bits of a real, a double under I
// as the bits of an integer: such an item is refused, not written as garbage.
TEST_F(RecordIo, RefusesAnItemItsDescriptorCannotEdit) {
  const std::string file = path("typed.txt");
  test::write_file(file, "  12\n 3.5\n");
  open(30, file, OpenStatus::old_file);
  const std::string kWrong = "item type does not match its FORMAT descriptor";
  const std::string at = " (unit 31, file " + path("out.txt") + ")";
  open(31, path("out.txt"), OpenStatus::unknown);
  EXPECT_EQ(error_line_of([&] { write(31, "(1X,F7.3)", 5); }), "formatted write: " + kWrong + at);
  EXPECT_EQ(error_line_of([&] { write(31, "(I5)", 2.5); }), "formatted write: " + kWrong + at);
  EXPECT_EQ(error_line_of([&] { write(31, "(A)", 1); }), "formatted write: " + kWrong + at);
  EXPECT_EQ(error_line_of([&] { write(31, "(I5)", "12"); }), "formatted write: " + kWrong + at);
  std::array<char, 8> text;
  EXPECT_EQ(error_line_of([&] { write_internal(text, "(G8.2)", 1); }),
            "internal write: " + kWrong + " (internal file)");
  double x = -1;
  std::int32_t i = -1;
  EXPECT_EQ(read_or_error(30, "(I4)", x), ReadOutcome::error);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(read_or_error(30, "(F4.1)", i), ReadOutcome::error);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(read_internal("7", "(I1)", x), ReadOutcome::error);
  // every numeric descriptor with the items it edits
  write(31, "(I3,I3.2,F5.1,E10.2,G10.3,F5.1,A2)", 1, 2, 3.0, 4.0, 5.0, 6.0f, "ok");
  close(31);
  EXPECT_EQ(test::read_lines(path("out.txt")).back(), "  1 02  3.0  0.40E+01  5.00      6.0ok");
}

// A range whose iteration starts another statement: the nested start is refused.
struct Reentrant {
  const std::int32_t* begin() const {
    write_list(kStdout, "nested");
    return &value;
  }
  const std::int32_t* end() const { return &value + 1; }
  std::int32_t value = 1;
};

TEST_F(RecordIo, RefusesAStatementStartedInsideAnother) {
  const std::string file = path("outer.txt");
  open(30, file, OpenStatus::unknown);
  EXPECT_EQ(error_line_of([&] { write(30, "(I3)", Reentrant{}); }),
            "list-directed write: I/O recursion (unit 6, file (standard output))");
  write(30, "(I3)", 2);  // the abandoned statement left nothing behind
  close(30);
  EXPECT_EQ(test::read_lines(file), Lines{"  2"});
}

// A range whose items end in libf2c's fatal stop, in the middle of a statement.
struct FatalInside {
  const std::int32_t* begin() const {
    sig_die(" IO", 1);
    return nullptr;
  }
  const std::int32_t* end() const { return nullptr; }
};

// libf2c's fatal stop (its sig_die, which the layer defines) stops the run with
// one line instead of ending the process; the statement it broke off leaves
// nothing behind.
TEST_F(RecordIo, LibF2cFatalStopStopsTheRunNotTheProcess) {
  const std::string file = path("fatal.txt");
  open(30, file, OpenStatus::unknown);
  EXPECT_EQ(error_line_of([&] { write(30, "(I3)", 4, FatalInside{}); }),
            "record I/O: libf2c's fatal error (IO)");
  write(30, "(I3)", 5);
  close(30);
  EXPECT_EQ(test::read_lines(file), Lines{"  5"});
}

TEST_F(RecordIo, ReadsASpanOfCharacterFields) {
  auto f = (test::scratch_dir() / "fields.txt").string();
  test::write_file(f, "AB12 C\n");
  open(30, f, OpenStatus::old_file);
  char text[3][4];
  std::array<CharField, 3> fields{CharField(text[0]), CharField(text[1]), CharField(text[2])};
  EXPECT_EQ(read(30, "(A2,A2,1X,A3)", std::span<const CharField>(fields)), ReadOutcome::record);
  close(30);
  EXPECT_EQ(std::string(&text[0][0], 12), "AB  12  C   ");
}

// Files written on another platform: CR-LF ends a record as a newline does, at
// the end of the file too; a carriage return inside a record is a character.
TEST(RecordIoLineEnds, ReadsCrLfAsNewlines) {
  auto f = (test::scratch_dir() / "crlf.txt").string();
  test::write_file(f, "AB\r\n\r\nC\rD\r\nLONGER LINE\r\nEF\r");
  open(30, f, OpenStatus::old_file);
  std::vector<std::string> records;
  char text[5];
  while (read(30, "(A)", CharField(text)) == ReadOutcome::record) records.emplace_back(text, 5);
  close(30);
  EXPECT_EQ(records, (std::vector<std::string>{"AB   ", "     ", "C\rD  ", "LONGE", "EF   "}));

  test::write_file(f, "  12  3.5\r\n   7\r\n");
  open(30, f, OpenStatus::old_file);
  std::int32_t i = 0, j = 0;
  double x = 0;
  EXPECT_EQ(read(30, "(I4,F5.1)", i, x), ReadOutcome::record);
  EXPECT_EQ(read(30, "(I4,I4)", j, i), ReadOutcome::record);
  close(30);
  EXPECT_EQ(x, 3.5);
  EXPECT_EQ(j, 7);
  EXPECT_EQ(i, 0);  // a blank field after the record's end
}

// A record read as text says whether it held more than the field: trailing
// blanks and the line end (LF, CR-LF or the end of the file) do not count.
TEST(RecordIoLineEnds, ReadTextTellsWhetherTheRecordWasCut) {
  auto f = (test::scratch_dir() / "cut.txt").string();
  test::write_file(f, "SHORT\nEXACTLY10!\nLONGER THAN TEN\nTEN CHARS.      \nABCDEFGHIJ\r\n"
                      "0123456789          X\r\nLAST LINE IS CUT");
  open(30, f, OpenStatus::old_file);
  std::vector<std::pair<std::string, bool>> records;
  char text[10];
  bool cut = false;
  while (read_text(30, CharField(text), cut) == ReadOutcome::record)
    records.emplace_back(std::string(text, 10), cut);
  close(30);
  const std::vector<std::pair<std::string, bool>> expected{
      {"SHORT     ", false}, {"EXACTLY10!", false}, {"LONGER THA", true}, {"TEN CHARS.", false},
      {"ABCDEFGHIJ", false}, {"0123456789", true},  {"LAST LINE ", true}};
  EXPECT_EQ(records, expected);
}

// A record read as a line keeps its own length up to the room given, without
// the padding, and says whether more than blanks lay beyond the room.
TEST(RecordIoLineEnds, ReadLineKeepsTheRecordsOwnLength) {
  auto f = (test::scratch_dir() / "lines.txt").string();
  test::write_file(f,
                   "SHORT\n\nEXACTLY10!\nLONGER THAN TEN\nTEN CHARS.      \nA\rB\r\n"
                   "0123456789          X\r\nLAST LINE IS CUT");
  open(30, f, OpenStatus::old_file);
  std::vector<std::pair<std::string, bool>> records;
  std::string line;
  bool cut = false;
  while (read_line_or_error(30, line, 10, cut) == ReadOutcome::record)
    records.emplace_back(line, cut);
  close(30);
  const std::vector<std::pair<std::string, bool>> expected{
      {"SHORT", false},      {" ", false},  // an empty record reads as one blank
      {"EXACTLY10!", false}, {"LONGER THA", true}, {"TEN CHARS.", false},
      {"A\rB", false},       {"0123456789", true}, {"LAST LINE ", true}};
  EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace loomkin::io
