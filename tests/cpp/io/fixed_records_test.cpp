#include "io/fixed_records.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace loomkin::io {
namespace {

constexpr std::size_t kItemWidth = 20;
constexpr int kUnit = 40;

// What one read gave: its outcome, whether the file ended inside the
// record, and the texts of its fields.
struct Read {
  ReadOutcome outcome;
  bool ended_inside;
  std::vector<std::string> fields;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  out << static_cast<int>(read.outcome) << (read.ended_inside ? " inside" : "");
  for (const std::string& field : read.fields) out << " '" << field << "'";
  return out;
}

// Every read of `file` under `format` until the end of the file, through
// `read_one` (libf2c's read or the reader's).
template <class ReadOne>
std::vector<Read> all_reads(std::size_t fields, ReadOne&& read_one) {
  std::vector<Read> reads;
  std::vector<std::array<char, kItemWidth>> texts(fields);
  std::vector<CharField> items(texts.begin(), texts.end());
  for (int guard = 0; guard < 1000; ++guard) {
    for (auto& text : texts) text.fill('?');
    Read read{ReadOutcome::record, false, {}};
    read.outcome = read_one(std::span<const CharField>(items), read.ended_inside);
    if (read.outcome == ReadOutcome::record)
      for (const auto& text : texts) read.fields.emplace_back(text.data(), text.size());
    reads.push_back(read);
    if (read.outcome != ReadOutcome::record) break;
  }
  return reads;
}

std::vector<Read> libf2c_reads(const std::string& file, const std::string& format,
                               std::size_t fields) {
  open(kUnit, file, OpenStatus::old_file);
  auto reads = all_reads(fields, [&](std::span<const CharField> items, bool& inside) {
    return read_record_or_error(kUnit, format, inside, items);
  });
  close(kUnit);
  return reads;
}

std::vector<Read> quick_reads(const std::string& file, const std::string& format,
                              std::size_t fields) {
  open(kUnit, file, OpenStatus::old_file);
  std::optional<FixedRecordReader> reader =
      FixedRecordReader::open(kUnit, format, fields, kItemWidth);
  EXPECT_TRUE(reader) << format;
  std::vector<Read> reads;
  if (reader) {
    reads = all_reads(fields, [&](std::span<const CharField> items, bool& inside) {
      return reader->next(items, inside);
    });
  }
  close(kUnit);
  return reads;
}

class FixedRecords : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::scratch_dir(); }
  void TearDown() override { close_all(); }
  std::string file_of(const std::string& content) {
    const std::string path = (dir_ / ("records" + std::to_string(files_++) + ".txt")).string();
    test::write_file(path, content);
    return path;
  }
  void expect_as_libf2c(const std::string& content, const std::string& format,
                        std::size_t fields) {
    const std::string file = file_of(content);
    ASSERT_EQ(quick_reads(file, format, fields), libf2c_reads(file, format, fields))
        << format << " on " << ::testing::PrintToString(content);
  }
  std::filesystem::path dir_;
  int files_ = 0;
};

struct LayoutCase {
  const char* content;
  const char* format;
  std::size_t fields;
};

TEST_F(FixedRecords, ReadsRecordsAsLibf2cDoes) {
  const LayoutCase cases[] = {
      {"123456 1  12.5  3.25\n", "(A6  ,1X,A1,2X,A6  ,A8  )", 4},
      {"12\n\n1234567890\n", "(A4,A4)", 2},                  // short and empty lines
      {"ab\r\ncd\r\nef\r", "(A3)", 1},                       // CR-LF lines, a CR at the end
      {"ab\rcd\r\r\n", "(A8)", 1},                           // a CR inside a line
      {"last line without newline", "(A4,T20,A6)", 2},
      {"abcdefghij\n", "(T5,A2,T2,A3,3X,A2)", 3},            // tabs back and forth
      {"abcdefghij\n", "(A2,T30,A2,T3,A1)", 3},              // a tab past the line's end
      {"r1\nr2\nr3\nr4\nr5\n", "(A2,/,A2)", 2},              // two lines a record, one left over
      {"r1\nr2\nr3\n", "(A2,/)", 1},                          // a trailing line end
      {"r1\nr2\nr3", "(A2,/,/,A1)", 2},                       // the file ends inside a record
      {"", "(A5)", 1},                                        // an empty file
      {"x\ny\n", "(3X)", 0},                                  // no fields
      {"abcdef\n", "(2A3,X,A1)", 3},                          // a repeat count, X alone
  };
  for (const LayoutCase& c : cases) expect_as_libf2c(c.content, c.format, c.fields);
}

TEST_F(FixedRecords, LeavesOtherFormatsToLibf2c) {
  for (const char* format : {"(F6.2)", "(A)", "(A21)", "(A6/A6)", "(2(A3))", "(I3)", "(A3,,A3)",
                             "('X',A3)", "(TL2,A3)", "(0A3)", "(T0,A1)", "A3"}) {
    EXPECT_FALSE(fixed_layout(format, kItemWidth)) << format;
  }
  open(kUnit, file_of("abc\n"), OpenStatus::old_file);
  EXPECT_FALSE(FixedRecordReader::open(kUnit, "(A1,A1)", 1, kItemWidth));  // fields and items differ
  // A FORMAT the layout takes but the layer refuses to give libf2c (too many
  // digits for its check): libf2c's read reports it, so the reader declines.
  EXPECT_TRUE(fixed_layout("(A0000001)", kItemWidth));
  EXPECT_FALSE(FixedRecordReader::open(kUnit, "(A0000001)", 1, kItemWidth));
}

// Random FORMATs of fields, skips, tabs and line ends over random files of
// short and long lines, with every kind of line end.
TEST_F(FixedRecords, AgreesWithLibf2cOnRandomFormatsAndFiles) {
  std::mt19937 random(31);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int trial = 0; trial < 3000; ++trial) {
    std::string format = "(";
    std::size_t fields = 0;
    const int items = 1 + below(6);
    for (int k = 0; k < items; ++k) {
      if (k > 0) format += ",";
      switch (below(6)) {
        case 0: format += std::to_string(1 + below(30)) + "X"; break;
        case 1: format += "T" + std::to_string(1 + below(40)); break;
        case 2: format += "/"; break;
        default: {
          const int repeat = below(3);
          fields += repeat == 0 ? 1 : repeat;
          format += (repeat == 0 ? "" : std::to_string(repeat)) + "A" + std::to_string(1 + below(20));
        }
      }
    }
    format += ")";
    std::string content;
    const int lines = below(8);
    for (int line = 0; line < lines; ++line) {
      const int length = below(45);
      for (int c = 0; c < length; ++c) content += "abc 12.5\r"[below(c % 7 == 3 ? 9 : 8)];
      if (line + 1 < lines || below(2) == 0) content += below(4) == 0 ? "\r\n" : "\n";
    }
    expect_as_libf2c(content, format, fields);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace loomkin::io
