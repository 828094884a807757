// The lines of the file connected to a unit, read from its stream in large
// blocks: a reader of millions of records then makes no libf2c statement and
// no system call per record. A line ends at a newline, which is not part of
// it; a last line without a newline is a line too.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace loomkin::io {

class UnitLines {
 public:
  // The reader of `unit` from where its file stands, or nothing where libf2c
  // must read it: the unit is not connected for reading, was last written or
  // has met the end of its file. Reading goes on to the end of the file: the
  // unit is not read through libf2c while this reader is in use. A read error
  // stops the run, naming the file.
  static std::optional<UnitLines> open(int unit);

  // Whether the file can be positioned (libf2c moves back in a record by
  // positioning its file).
  bool seekable() const { return seekable_; }

  // The next line, valid until the next call, and whether a newline ends
  // it; false at the end of the file.
  bool next(std::string_view& line, bool& terminated);

 private:
  UnitLines(int unit, bool seekable);
  bool refill();  // false when the file has nothing more

  int unit_;
  bool seekable_;
  std::vector<char> block_;
  std::size_t begin_ = 0;  // the unread characters: block_[begin_, end_)
  std::size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace loomkin::io
