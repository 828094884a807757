// Records in fixed columns read without libf2c, exactly as libf2c's
// formatted read gives them, for the FORMATs the data reader reads records
// as text with: A fields (with repeat counts), nX skips, Tn tabs and "/" line
// ends, separated by commas. Each field's characters land left-justified in
// its item, blank-padded; a line shorter than the FORMAT reads as blanks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "io/record_io.h"
#include "io/unit_lines.h"

namespace loomkin::io {

// One item of such a FORMAT: a field of `count` characters, a skip of
// `count` columns, a tab to column `count`, or the end of a line.
struct LayoutItem {
  enum class Kind { field, skip, tab, next_line };
  Kind kind;
  int count;
};

// The items of `format`, or nothing when it holds anything else (which
// libf2c then reads), or a field wider than `item_width`.
std::optional<std::vector<LayoutItem>> fixed_layout(std::string_view format,
                                                    std::size_t item_width);

class FixedRecordReader {
 public:
  // The reader of `unit` under `format` into `fields` items of
  // `item_width` characters each; nothing where libf2c must read it (another
  // FORMAT, another number of fields, a unit UnitLines cannot read, a tab on
  // a file that cannot be positioned).
  static std::optional<FixedRecordReader> open(int unit,
                                               std::string_view format,
                                               std::size_t fields,
                                               std::size_t item_width);

  // The next record into `items` (as many as the FORMAT's fields, each of
  // the item width). At the end of the file, `ended_inside` tells whether the
  // file ended inside the record, after its first lines (then lost).
  ReadOutcome next(std::span<const CharField> items, bool& ended_inside);

 private:
  FixedRecordReader(UnitLines lines, std::vector<LayoutItem> layout)
      : lines_(std::move(lines)), layout_(std::move(layout)) {}

  UnitLines lines_;
  std::vector<LayoutItem> layout_;
};

}  // namespace loomkin::io
