/*
 * Feeds texts to RecordSplitter through a byte source that hands out small chunks, and gathers the
 * records, their starting lines, the delimiter and any problem into one value to compare.
 * Detection of the delimiter, quoting, line ends and line numbers are thus tested without a file
 * or an FM card. The last test checks how field texts are shown in messages.
 */
#include "input/csv_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace loomkin::input::csv {
namespace {

// The bytes of `text`, handed out `chunk` at a time, so that records and
// line ends fall across the splitter's refills.
ByteSource bytes_of(const std::string& text, std::size_t chunk) {
  // The lambda owns a copy of the text and its position, hence mutable; the source stays valid
  // after the caller's string is gone. At the end of the text n is 0, which tells the splitter
  // that no more bytes follow.
  return [text, chunk, at = std::size_t{0}](std::span<char> buffer) mutable {
    const std::size_t n = std::min({chunk, buffer.size(), text.size() - at});
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
    at += n;
    return n;
  };
}

struct Split {
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;  // where each record begins
  Delimiter delimiter = Delimiter::detect;
  std::string problem;
};

// The loop ends on any outcome other than a record, so the end of the text and a fault both leave
// the earlier records in place; an empty problem tells them apart.
Split split(const std::string& text, std::size_t chunk, Delimiter given = Delimiter::detect) {
  RecordSplitter splitter(bytes_of(text, chunk), given);
  Split out;
  Record record;
  for (;;) {
    const Outcome outcome = splitter.next(record, out.problem);
    if (outcome != Outcome::record) break;
    std::vector<std::string> fields;
    for (const Field& f : record.fields) fields.push_back(f.text);
    out.records.push_back(fields);
    out.lines.push_back(record.line);
  }
  out.delimiter = splitter.delimiter();
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

struct SplitCase {
  const char* what;
  std::string text;
  Rows records;
  std::vector<int> lines;
  Delimiter delimiter;
};

TEST(CsvRecords, SplitsRecordsAsSpreadsheetsWriteThem) {
  const SplitCase cases[] = {
      {"commas, empty fields, a trailing delimiter", "a,b,c\n1,,3,\n",
       {{"a", "b", "c"}, {"1", "", "3", ""}}, {1, 2}, Delimiter::comma},
      {"CR-LF line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}, Delimiter::comma},
      {"CR line ends", "a,b\r1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {1, 2, 3},
       Delimiter::comma},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBFID,PO\n1,2\n", {{"ID", "PO"}, {"1", "2"}}, {1, 2},
       Delimiter::comma},
      {"semicolons with decimal commas", "ID;PH\n1;12,5\n", {{"ID", "PH"}, {"1", "12,5"}}, {1, 2},
       Delimiter::semicolon},
      {"tabs, blanks around fields", "ID\tPH\n 1 \t 2 \n", {{"ID", "PH"}, {"1", "2"}}, {1, 2},
       Delimiter::tab},
      {"quotes: delimiters, doubled quotes and line breaks inside", "\"a, b\",\"say \"\"hi\"\"\"\n"
       "\"two\r\nlines\",x\n3,4\n",
       {{"a, b", "say \"hi\""}, {"two\nlines", "x"}, {"3", "4"}}, {1, 2, 4}, Delimiter::comma},
      {"blanks around a quoted field", " \"x\" ,y\n", {{"x", "y"}}, {1}, Delimiter::comma},
      {"an empty quoted field", "\"\",a\n", {{"", "a"}}, {1}, Delimiter::comma},
      {"blank lines skipped, counted", "a,b\n\n  \r\n1,2\n\n", {{"a", "b"}, {"1", "2"}}, {1, 4},
       Delimiter::comma},
      {"a delimiter inside quotes does not count", "\"a;b;c\",d\n", {{"a;b;c", "d"}}, {1},
       Delimiter::comma},
      {"one column", "ID\n1\n", {{"ID"}, {"1"}}, {1, 2}, Delimiter::comma},
      {"an empty file", "", {}, {}, Delimiter::comma},
  };
  for (const SplitCase& c : cases) {
    // Chunks of 1 and 3 bytes cut CR-LF pairs, doubled quotes and the byte-order mark across
    // refills; the largest hands over the whole text at once. The results must not depend on it.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      const Split got = split(c.text, chunk);
      EXPECT_EQ(got.problem, "") << c.what;
      EXPECT_EQ(got.records, c.records) << c.what << ", chunk " << chunk;
      EXPECT_EQ(got.lines, c.lines) << c.what << ", chunk " << chunk;
      EXPECT_EQ(got.delimiter, c.delimiter) << c.what;
    }
  }
}

TEST(CsvRecords, TheDelimiterGivenIsTheOneUsed) {
  // With detection, one comma against one semicolon would be refused as unclear; naming the
  // delimiter settles it and leaves "a,b" whole.
  const Split got = split("a,b;c\n1,2;3\n", 4, Delimiter::semicolon);
  EXPECT_EQ(got.records, (Rows{{"a,b", "c"}, {"1,2", "3"}}));
}

// records_before is the number of records delivered ahead of the fault, the header included.
struct FaultCase {
  const char* what;
  std::string text;
  std::string problem;
  std::size_t records_before;
};

TEST(CsvRecords, RefusesBrokenQuotingNamingLineAndColumn) {
  const FaultCase cases[] = {
      {"text after a closing quote", "a,b\n\"12\"5,x\n",
       "LINE 2, COLUMN 1 (CHARACTER 5): TEXT AFTER THE CLOSING QUOTE OF THE FIELD '12'", 1},
      {"a quote inside an unquoted field", "a,b\n1,12\"5\n",
       "LINE 2, COLUMN 2 (CHARACTER 5): A QUOTE INSIDE A FIELD THAT DOES NOT BEGIN WITH ONE", 1},
      {"a quote never closed", "a,b\n1,\"x\n2,3\n",
       "LINE 2, COLUMN 2 (CHARACTER 3): THE FILE ENDS INSIDE THIS QUOTED FIELD", 1},
      {"a quote opened in one column swallows the next lines, then text follows", "a,b,c\n1,\"n,1\n2,2,3\n3,\"3,4\n",
       "LINE 4, COLUMN 2 (CHARACTER 4): TEXT AFTER THE CLOSING QUOTE OF THE FIELD 'n,1\\x0A2,2,3\\x0A3,'", 1},
      {"a delimiter that is not clear", "a,b;c\n", "LINE 1: THE DELIMITER IS NOT CLEAR (1 COMMAS AND 1 SEMICOLONS)", 0},
      {"UTF-16", std::string("\xFF\xFE" "a\0,\0b\0", 8), "LINE 1: THE FILE IS IN UTF-16", 0},
  };
  for (const FaultCase& c : cases) {
    const Split got = split(c.text, 2);
    // Only the start of the message is compared, so the expected text may leave out its end.
    EXPECT_EQ(got.problem.substr(0, c.problem.size()), c.problem) << c.what << ": " << got.problem;
    EXPECT_EQ(got.records.size(), c.records_before) << c.what;
  }
}

TEST(CsvRecords, ShowsFieldTextsWithoutControlBytes) {
  EXPECT_EQ(shown(std::string("a\0b", 3)), "'a\\x00b'");
  // Long texts are cut after 40 characters, and the dots go inside the closing quote.
  EXPECT_EQ(shown(std::string(50, 'x')), "'" + std::string(40, 'x') + "...'");
}

}  // namespace
}  // namespace loomkin::input::csv
