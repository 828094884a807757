/*
 * Splits a stream of bytes into CSV records and keeps the line and character of each field for
 * messages. next() drives the work: peek and take go through a buffer byte by byte, and fill()
 * tops it up from the source. A delimiter that was not given is settled in the first call, before
 * the first line is consumed. Once next() has returned an error or the end of the file, later
 * calls return the end of the file.
 */
#include "input/csv_records.h"

#include <algorithm>
#include <array>
#include <utility>

#include "input/stop_line.h"

namespace loomkin::input::csv {
namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kShownCharacters = 40;

bool is_line_end(int c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string_view delimiter_name(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::comma:
      return "COMMA";
    case Delimiter::semicolon:
      return "SEMICOLON";
    case Delimiter::tab:
      return "TAB";
    case Delimiter::detect:
      break;
  }
  return "NOT YET FOUND";
}

std::string shown(std::string_view text) {
  // The limit counts bytes of the text itself, so with \xNN escapes the result can be longer.
  if (text.size() <= kShownCharacters) return "'" + printable(text) + "'";
  return "'" + printable(text.substr(0, kShownCharacters)) + "...'";
}

RecordSplitter::RecordSplitter(ByteSource source, Delimiter delimiter)
    : source_(std::move(source)), delimiter_(delimiter) {}

bool RecordSplitter::fill() {
  if (source_ended_) return false;
  if (at_ > 0) {
    // Dropping the bytes already taken moves the rest to the front, so a position held across this
    // call must be kept relative to at_, as detect_delimiter does.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
    filled_ -= at_;
    at_ = 0;
  }
  buffer_.resize(filled_ + kChunk);
  const std::size_t got = source_(std::span<char>(buffer_.data() + filled_, kChunk));
  filled_ += got;
  buffer_.resize(filled_);
  // Remembered so that the source is not asked again after it has given 0.
  if (got == 0) source_ended_ = true;
  return got > 0;
}

int RecordSplitter::peek() {
  if (at_ == filled_ && !fill()) return kEnd;
  // The cast makes byte 0xFF 255, which keeps it apart from kEnd, -1.
  return static_cast<unsigned char>(buffer_[at_]);
}

int RecordSplitter::take() {
  const int c = peek();
  if (c == kEnd) return c;
  ++at_;
  ++character_;
  ++record_size_;
  return c;
}

bool RecordSplitter::take_line_end() {
  const int c = peek();
  if (!is_line_end(c)) return false;
  take();
  // CR-LF is one line end: line_ rises once, and character_ is reset only after both bytes are
  // taken.
  if (c == '\r' && peek() == '\n') take();
  ++line_;
  character_ = 1;
  return true;
}

std::string RecordSplitter::where(int line, int character, int column) const {
  return "LINE " + std::to_string(line) + ", COLUMN " + std::to_string(column) + " (CHARACTER " +
         std::to_string(character) + ")";
}

// The first line, up to its first line end outside quotes, is kept in the
// buffer; the delimiter is the one of comma, semicolon and tab it holds most
// often outside quotes, and a tie is a fault.
bool RecordSplitter::detect_delimiter(std::string& problem) {
  std::array<std::pair<Delimiter, int>, 3> counts = {
      {{Delimiter::comma, 0}, {Delimiter::semicolon, 0}, {Delimiter::tab, 0}}};
  bool in_quotes = false;
  for (std::size_t k = at_;; ++k) {
    if (k == filled_) {
      const std::size_t offset = k - at_;
      // The search ends with the file or beyond the longest record allowed, and the counts so far
      // then decide. at_ does not advance past the line, so next() can still read it.
      if (offset > kMaxRecordCharacters || !fill()) break;
      k = at_ + offset;
    }
    const char c = buffer_[k];
    // A doubled quote inside a quoted name flips this twice and so changes nothing.
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    if (is_line_end(c)) break;
    for (auto& [delimiter, count] : counts)
      if (c == static_cast<char>(delimiter)) ++count;
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // "id;po,mg;age" has two semicolons and one comma, so the semicolon wins; "id;po,mg" has one of
  // each and is refused.
  if (counts[0].second > 0 && counts[0].second == counts[1].second) {
    problem = "LINE " + std::to_string(line_) + ": THE DELIMITER IS NOT CLEAR (" +
              std::to_string(counts[0].second) + " " + std::string(delimiter_name(counts[0].first)) +
              "S AND " + std::to_string(counts[1].second) + " " +
              std::string(delimiter_name(counts[1].first)) +
              "S): NAME IT ON THE FM CARD, E.G. FM (CSV ;)";
    return false;
  }
  delimiter_ = counts[0].second > 0 ? counts[0].first : Delimiter::comma;
  return true;
}

bool RecordSplitter::read_quoted(Field& field, int column, std::string& problem) {
  const int open_line = field.line, open_character = field.character;
  take();  // the opening quote
  for (;;) {
    const int c = peek();
    if (c == kEnd) {
      problem = where(open_line, open_character, column) +
                ": THE FILE ENDS INSIDE THIS QUOTED FIELD (A QUOTE IS NOT CLOSED)";
      return false;
    }
    if (record_size_ > kMaxRecordCharacters) {
      problem = where(open_line, open_character, column) + ": THE QUOTED FIELD RUNS FOR MORE THAN " +
                std::to_string(kMaxRecordCharacters) + " CHARACTERS (A QUOTE IS NOT CLOSED)";
      return false;
    }
    if (is_line_end(c)) {
      // The field gets '\n' for CR, LF and CR-LF alike.
      field.text += '\n';
      take_line_end();
      continue;
    }
    take();
    // A quote ends the field unless another follows at once: "a ""b""" is stored as a "b".
    if (c != '"') {
      field.text += static_cast<char>(c);
    } else if (peek() == '"') {
      take();
      field.text += '"';
    } else {
      break;
    }
  }
  while (peek() == ' ' || (peek() == '\t' && delimiter_ != Delimiter::tab)) take();
  const int after = peek();
  // The delimiter or line end is only looked at here; next() takes it.
  if (after == kEnd || is_line_end(after) || after == static_cast<char>(delimiter_)) return true;
  problem = where(line_, character_, column) + ": TEXT AFTER THE CLOSING QUOTE OF THE FIELD " +
            shown(field.text) + " (A QUOTE INSIDE A QUOTED FIELD IS WRITTEN \"\")";
  return false;
}

Outcome RecordSplitter::next(Record& record, std::string& problem) {
  if (spent_) return Outcome::end_of_file;
  spent_ = true;  // until the record is complete
  if (!started_) {
    started_ = true;
    // The source may give fewer bytes than the mark has, so the buffer is filled until the two can
    // be compared or the file ends.
    while (filled_ - at_ < kUtf8Mark.size() && fill()) {
    }
    // at_ is moved directly, not through take(), so the mark does not count in character_ and the
    // byte after it is character 1.
    if (std::string_view(buffer_.data() + at_, filled_ - at_).starts_with(kUtf8Mark))
      at_ += kUtf8Mark.size();
    const std::string_view start(buffer_.data() + at_, filled_ - at_);
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
      problem = "LINE 1: THE FILE IS IN UTF-16; SAVE IT AS CSV UTF-8 (OR PLAIN CSV)";
      return Outcome::error;
    }
    if (delimiter_ == Delimiter::detect && !detect_delimiter(problem)) return Outcome::error;
  }
  const char delimiter = static_cast<char>(delimiter_);
  const auto blank = [&](int c) { return c == ' ' || (c == '\t' && delimiter != '\t'); };
  std::size_t count = 0;
  for (;;) {  // lines, until one holds more than blanks
    while (blank(peek())) take();
    if (peek() == kEnd) return Outcome::end_of_file;
    if (!take_line_end()) break;
  }
  record.line = line_;
  record_size_ = 0;
  for (;;) {  // fields
    while (blank(peek())) take();
    // Fields of the previous record are reused with their strings, so each member is set anew
    // below.
    if (record.fields.size() <= count) record.fields.emplace_back();
    Field& field = record.fields[count++];
    const int column = static_cast<int>(count);
    field.text.clear();
    field.line = line_;
    field.character = character_;
    field.quoted = peek() == '"';
    if (field.quoted) {
      if (!read_quoted(field, column, problem)) return Outcome::error;
    } else {
      for (int c = peek(); c != kEnd && !is_line_end(c) && c != delimiter; c = peek()) {
        if (c == '"') {
          problem = where(line_, character_, column) +
                    ": A QUOTE INSIDE A FIELD THAT DOES NOT BEGIN WITH ONE (QUOTE THE WHOLE FIELD)";
          return Outcome::error;
        }
        if (record_size_ > kMaxRecordCharacters) {
          problem = "LINE " + std::to_string(record.line) + ": THE RECORD IS LONGER THAN " +
                    std::to_string(kMaxRecordCharacters) + " CHARACTERS";
          return Outcome::error;
        }
        field.text += static_cast<char>(take());
      }
      // When the text is empty, npos + 1 is 0 and erase(0) leaves it empty.
      field.text.erase(field.text.find_last_not_of(delimiter == '\t' ? " " : " \t") + 1);
    }
    // A field follows each delimiter, so "a,b," gives three fields, the last one empty; CsvReader
    // allows for that extra field.
    if (peek() == delimiter) {
      take();
      continue;
    }
    // False at the end of the file, which is ignored: the last line needs no line end.
    take_line_end();
    break;
  }
  // Removes fields left over from a longer record before this one.
  record.fields.resize(count);
  spent_ = false;
  return Outcome::record;
}

}  // namespace loomkin::input::csv
