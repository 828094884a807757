#include "io/fixed_records.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "io/format_guard.h"

namespace loomkin::io {
namespace {

// Column counts, widths and repeats the layout takes; larger ones go to libf2c.
constexpr int kMaxCount = 99999;

// A number of FORMAT digits at `at`, moved past them; 0 when none.
int digits_at(std::string_view text, std::size_t& at) {
  int n = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && n <= kMaxCount)
    n = 10 * n + (text[at++] - '0');
  return n;
}

// One comma-separated item of the FORMAT (blanks removed), appended.
bool add_item(std::string_view item, std::size_t item_width, std::vector<LayoutItem>& layout) {
  using Kind = LayoutItem::Kind;
  if (item == "/") {
    layout.push_back({Kind::next_line, 0});
    return true;
  }
  std::size_t at = 0;
  const int count = digits_at(item, at);
  const bool has_count = at > 0;
  if (at == item.size() || count > kMaxCount || (has_count && count < 1)) return false;
  const char letter = item[at++];
  const std::size_t number_start = at;
  const int number = digits_at(item, at);
  const bool has_number = at > number_start;
  if (at != item.size() || number > kMaxCount) return false;
  switch (letter) {
    case 'A':
      if (!has_number || number < 1 || static_cast<std::size_t>(number) > item_width) return false;
      for (int k = 0; k < (has_count ? count : 1); ++k) layout.push_back({Kind::field, number});
      return true;
    case 'X':  // the count is the number of columns; X alone is 1X
      if (has_number) return false;
      layout.push_back({Kind::skip, has_count ? count : 1});
      return true;
    case 'T':
      if (has_count || !has_number || number < 1) return false;
      layout.push_back({Kind::tab, number});
      return true;
    default:
      return false;
  }
}

// Where a record's reading stands on its current line, as libf2c's
// formatted read sees the file: the line's characters (a carriage return
// included), whether a newline ends it, the column (the file's position in
// the line), whether the read has met the end of the file, and the move
// still to be made before the next field (libf2c moves only when a field is
// read). A line past the end of the file has no characters and no newline.
class LineCursor {
 public:
  void start(std::string_view line, bool terminated) {
    line_ = line;
    terminated_ = terminated;
    // Only a carriage return that ends the line reads as its end; one inside
    // the line is a character like any other.
    first_return_ = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
    column_ = 0;
    pending_ = 0;
  }
  void past_the_end() {
    start({}, false);
    ended_ = true;
  }
  bool ended() const { return ended_; }
  // "/": the rest of the line is skipped, which meets the end of the file on
  // a last line without a newline.
  void finish_line() {
    if (!terminated_) ended_ = true;
  }
  void skip(long columns) { pending_ += columns; }
  void tab(long column) { pending_ = column - 1 - static_cast<long>(column_); }

  // Makes the pending move and reads a field into `item`; false when the
  // read meets the end of the file before any character of its line.
  bool read_field(std::size_t width, CharField item) {
    if (pending_ > 0) {
      if (plain(static_cast<std::size_t>(pending_))) {
        column_ += static_cast<std::size_t>(pending_);
      } else {
        for (; pending_ > 0; --pending_)
          if (next_character() < 0) return false;
      }
    } else if (pending_ < 0) {
      column_ -= std::min(column_, static_cast<std::size_t>(-pending_));
    }
    pending_ = 0;
    if (plain(width)) {
      // Short fields: a loop, not a call of the C library's copy.
      const char* from = line_.data() + column_;
      for (std::size_t k = 0; k < width; ++k) item[k] = from[k];
      column_ += width;
    } else {
      for (std::size_t k = 0; k < width; ++k) {
        const int c = next_character();
        if (c < 0) return false;
        item[k] = c == '\n' ? ' ' : static_cast<char>(c);
      }
    }
    for (std::size_t k = width; k < item.size(); ++k) item[k] = ' ';
    return true;
  }

 private:
  // Whether the next `count` characters are the line's own, before a carriage
  // return that ends it: reading them is copying them.
  bool plain(std::size_t count) const {
    return !ended_ && column_ <= first_return_ && count <= first_return_ - column_;
  }
  // libf2c's character source (x_getc): at the newline it stays there; at
  // the end of the file it marks the end, after which nothing more is read.
  int file_character() {
    if (ended_) return EOF;
    if (column_ < line_.size()) return static_cast<unsigned char>(line_[column_++]);
    if (terminated_) return '\n';
    ended_ = true;
    return EOF;
  }
  int peek() const {
    if (column_ < line_.size()) return static_cast<unsigned char>(line_[column_]);
    return terminated_ ? '\n' : EOF;
  }
  // The record layer's source over it: a CR-LF line end (or a CR that ends
  // the file) is a newline, and the end of the file inside a line too.
  int next_character() {
    const int c = file_character();
    if (c == '\r') {
      const int after = peek();
      if (after == '\n') return file_character();
      if (after == EOF) return '\n';
    }
    return c < 0 && column_ > 0 ? '\n' : c;
  }

  std::string_view line_;
  bool terminated_ = false;
  std::size_t first_return_ = 0;  // the column of a carriage return ending the line, or its length
  std::size_t column_ = 0;
  bool ended_ = false;
  long pending_ = 0;
};

// Whether libf2c takes `format` for a read of `fields` items: a FORMAT the
// layer refuses to pass on, or one libf2c's own parser rejects (the layout
// reads some that it does not, such as one with a blank after its closing
// parenthesis), is read by libf2c, which reports it. Tried on a blank record.
bool libf2c_reads_with(std::string_view format, std::size_t fields, std::size_t item_width) {
  if (detail::check_format(format, false) != detail::FormatProblem::none) return false;
  std::vector<char> texts(fields * item_width);
  detail::Statement read(detail::Kind::internal_read, std::span<char>(), format);
  for (std::size_t f = 0; f < fields; ++f)
    read.get(CharField(texts.data() + f * item_width, item_width));
  return read.finish(true) != ReadOutcome::error;
}

}  // namespace

std::optional<std::vector<LayoutItem>> fixed_layout(std::string_view format,
                                                    std::size_t item_width) {
  std::string text;
  for (char c : format)
    if (c != ' ') text.push_back(c);
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  std::vector<LayoutItem> layout;
  const std::string_view items = std::string_view(text).substr(1, text.size() - 2);
  if (items.empty()) return layout;
  for (std::size_t start = 0;;) {
    const std::size_t comma = std::min(items.find(',', start), items.size());
    if (!add_item(items.substr(start, comma - start), item_width, layout)) return std::nullopt;
    if (comma == items.size()) return layout;
    start = comma + 1;
  }
}

std::optional<FixedRecordReader> FixedRecordReader::open(int unit,
                                                         std::string_view format,
                                                         std::size_t fields,
                                                         std::size_t item_width) {
  std::optional<std::vector<LayoutItem>> layout = fixed_layout(format, item_width);
  if (!layout || !libf2c_reads_with(format, fields, item_width)) return std::nullopt;
  const auto is = [](LayoutItem::Kind kind) {
    return [kind](const LayoutItem& item) { return item.kind == kind; };
  };
  if (static_cast<std::size_t>(std::count_if(layout->begin(), layout->end(),
                                             is(LayoutItem::Kind::field))) != fields)
    return std::nullopt;
  std::optional<UnitLines> lines = UnitLines::open(unit);
  if (!lines) return std::nullopt;
  if (!lines->seekable() && std::any_of(layout->begin(), layout->end(), is(LayoutItem::Kind::tab)))
    return std::nullopt;
  return FixedRecordReader(std::move(*lines), std::move(*layout));
}

ReadOutcome FixedRecordReader::next(std::span<const CharField> items, bool& ended_inside) {
  LineCursor at;
  std::string_view line;
  bool terminated = false;
  const bool started = lines_.next(line, terminated);
  ended_inside = false;
  if (started)
    at.start(line, terminated);
  else
    at.past_the_end();
  std::size_t field = 0;
  for (const LayoutItem& item : layout_) {
    switch (item.kind) {
      case LayoutItem::Kind::field:
        if (!at.read_field(static_cast<std::size_t>(item.count), items[field++])) {
          ended_inside = started;
          return ReadOutcome::end_of_file;
        }
        break;
      case LayoutItem::Kind::skip:
        at.skip(item.count);
        break;
      case LayoutItem::Kind::tab:
        at.tab(item.count);
        break;
      case LayoutItem::Kind::next_line:
        at.finish_line();
        if (!at.ended() && lines_.next(line, terminated))
          at.start(line, terminated);
        else
          at.past_the_end();
        break;
    }
  }
  return started ? ReadOutcome::record : ReadOutcome::end_of_file;
}

}  // namespace loomkin::io
