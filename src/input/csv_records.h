// The records of a CSV file as spreadsheets write it: a UTF-8 byte-order mark
// dropped, the delimiter (comma, semicolon or tab) given or found from the
// first line, CR, LF and CR-LF line ends, RFC 4180 quoting enforced. Any
// reader of CSV files (data records, pedigrees) takes its records from here,
// so that every such file is read by one set of rules and its faults are
// named by line and column alike.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace loomkin::input::csv {

enum class Delimiter : char { detect = 0, comma = ',', semicolon = ';', tab = '\t' };

// The delimiter's name in messages: "COMMA", "SEMICOLON", "TAB".
std::string_view delimiter_name(Delimiter delimiter);

// Fills the span with the file's next bytes and returns how many it gave; 0
// at the end of the file.
using ByteSource = std::function<std::size_t(std::span<char>)>;

struct Field {
  std::string text;  // unquoted: without the blanks around it; quoted: as between the quotes
  bool quoted = false;
  int line = 0;       // where the field begins (1-based)
  int character = 0;  // its first character on that line (1-based)
};

struct Record {
  std::vector<Field> fields;
  int line = 0;  // the line the record begins on
};

enum class Outcome { record, end_of_file, error };

class RecordSplitter {
 public:
  // Longer records are refused: a quote left open must not read a whole file
  // into one field.
  static constexpr std::size_t kMaxRecordCharacters = 1 << 20;

  explicit RecordSplitter(ByteSource source, Delimiter delimiter = Delimiter::detect);

  // The next record; lines that hold only blanks are skipped. On a fault,
  // `problem` reads "LINE l, COLUMN c (CHARACTER k): what is wrong", COLUMN
  // counting fields from 1 and CHARACTER counting bytes of the line; the
  // splitter is then spent.
  Outcome next(Record& record, std::string& problem);

  // The delimiter in use: the one given, or after the first record the one
  // found (comma when the first line holds none).
  Delimiter delimiter() const { return delimiter_; }

 private:
  static constexpr int kEnd = -1;
  int peek();
  int take();
  bool fill();
  // Consumes a line end at the current byte (CR, LF or CR-LF); false if none.
  bool take_line_end();
  bool detect_delimiter(std::string& problem);
  bool read_quoted(Field& field, int column, std::string& problem);
  std::string where(int line, int character, int column) const;

  ByteSource source_;
  Delimiter delimiter_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool source_ended_ = false;
  bool started_ = false;
  bool spent_ = false;
  int line_ = 1;
  int character_ = 1;  // of the next byte on its line
  std::size_t record_size_ = 0;
};

// A field's text for a message: quoted, bytes that are not printable shown
// as \xNN, cut after 40 characters with "...".
std::string shown(std::string_view text);

}  // namespace loomkin::input::csv
