// Record I/O over libf2c: numbered units, run-time FORMATs, list-directed and
// internal transfers. Every statement asks libf2c for its error and end
// branches, so libf2c never aborts the process: an outcome the caller does not
// branch on is reported on standard error (operation, libf2c's message, unit,
// file name) and the run stops with host::Stop.
//
// libf2c keeps global statement state: one transfer at a time, never nested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace loomkin::io {

inline constexpr int kMaxUnit = 99;  // valid units are 0..kMaxUnit
inline constexpr int kStdout = 6;    // preconnected standard output

enum class OpenStatus { old_file, unknown };

// What a read found. `error` is only returned by the *_or_error variants.
enum class ReadOutcome { record, end_of_file, error };

// A fixed-length, blank-padded character item being read into.
using CharField = std::span<char>;

// While one lives, the text of every list-directed record written to its unit
// is kept, one string per record, items joined as written (numbers in their
// shortest form), so that a caller can repeat a message elsewhere. The newest
// tap receives the records; the one before it gets them again when it ends.
class ListRecordTap {
 public:
  explicit ListRecordTap(int unit);
  ~ListRecordTap();
  ListRecordTap(const ListRecordTap&) = delete;
  ListRecordTap& operator=(const ListRecordTap&) = delete;

  const std::vector<std::string>& records() const { return records_; }

  // Used by the layer's list-directed writes.
  static ListRecordTap* on_unit(int unit);
  void begin_record() { records_.emplace_back(); }
  void add_item(std::string_view text) { records_.back() += text; }

 private:
  int unit_;
  std::vector<std::string> records_;
  ListRecordTap* previous_;
};

namespace detail {

enum class Kind {
  formatted_write,
  formatted_read,
  list_write,
  list_read,
  internal_write,
  internal_read
};

// One I/O statement in progress: started by the constructor, items transferred
// one by one, ended by finish(). After the first failed transfer the remaining
// items are skipped and the statement is not ended in libf2c (as code compiled
// from Fortran does on an error branch): libf2c has already skipped the rest of
// a failed input record, so the next read starts on the next record.
// A unit outside 0..kMaxUnit, or a statement started inside another, stops the
// run at once, even where the caller branches on errors.
class Statement {
 public:
  Statement(Kind kind, int unit, std::string_view format);
  Statement(Kind kind, std::span<char> buffer, std::string_view format);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();  // abandons a statement left open by an exception

  void put(std::int32_t value);
  void put(double value);
  void put(float value);
  void put(std::string_view text);
  void get(std::int32_t& value);
  void get(double& value);
  void get(float& value);
  void get(CharField text);
  // Formatted read from a file: reads what is left of the current record and
  // tells whether it holds anything but blanks and its line end.
  bool rest_of_record_blank();
  // The same, appending the characters to `kept` while it is shorter than
  // `room` (the carriage return of a CR-LF line end dropped): true when
  // those beyond are blanks.
  bool rest_of_record(std::string& kept, std::size_t room);

  // After finish() of an external list-directed read: the characters it took
  // from the file, the skipped rest of its last record included; empty where
  // the file cannot be positioned.
  std::string consumed_text() const;

  // After finish(): whether a read met the end of the file inside its record,
  // after reading some of its lines.
  bool ended_inside_record() const { return rc_ < 0 && record_ahead_; }

  // Ends the statement. With `errors_to_caller` an I/O error is returned as
  // ReadOutcome::error; otherwise it is reported and the run stops.
  ReadOutcome finish(bool errors_to_caller);

 private:
  void start(std::string_view format);
  void transfer(int type, char* item, std::size_t length);
  void check(int rc);
  void end();
  Kind kind_;
  int unit_ = -1;
  std::span<char> buffer_;
  int rc_ = 0;
  std::string refusal_;  // why the layer refused the statement, if it did
  bool open_ = false;
  bool record_ahead_ = false;  // an external read found characters left to read
  ListRecordTap* tap_ = nullptr;  // a list-directed write whose records are kept
  long list_start_ = -1;          // file offset where a list-directed read began
};

template <class T>
concept Text = std::is_convertible_v<const T&, std::string_view>;

template <class T>
void put_item(Statement& s, const T& item) {
  if constexpr (Text<T>) {
    s.put(std::string_view(item));
  } else if constexpr (std::is_same_v<T, bool>) {
    static_assert(!std::is_same_v<T, bool>, "write logicals as integers");
  } else if constexpr (std::is_integral_v<T>) {
    s.put(static_cast<std::int32_t>(item));
  } else if constexpr (std::is_floating_point_v<T>) {
    s.put(item);
  } else {  // a range of items: arrays, spans, vectors
    for (const auto& element : item) put_item(s, element);
  }
}

inline void get_item(Statement& s, std::int32_t& v) { s.get(v); }
inline void get_item(Statement& s, double& v) { s.get(v); }
inline void get_item(Statement& s, float& v) { s.get(v); }
inline void get_item(Statement& s, CharField v) { s.get(v); }
inline void get_item(Statement& s, std::span<const CharField> v) {
  for (CharField e : v) s.get(e);
}
inline void get_item(Statement& s, std::span<std::int32_t> v) {
  for (auto& e : v) s.get(e);
}
inline void get_item(Statement& s, std::span<double> v) {
  for (auto& e : v) s.get(e);
}
inline void get_item(Statement& s, std::span<float> v) {
  for (auto& e : v) s.get(e);
}

}  // namespace detail

// ---- unit management -------------------------------------------------------

// Opens `unit` on `name` (trailing blanks ignored; a NUL ends the name; any
// length). A unit still connected is closed first, so the file is read or
// written from its beginning again. OLD requires the file and opens it for
// reading only; one that is not a regular file (a pipe, a FIFO, /dev/stdin)
// is read to its end at once into a temporary file, which the unit reads, so
// that it can be rewound. UNKNOWN creates the file or empties it. A directory
// or a file that cannot be opened stops the run naming it.
// A unit written before any open is connected to "fort.N" as UNKNOWN; one read
// before any open is connected to "fort.N" by libf2c (created empty if absent).
// Every unit-management call stops the run for a unit outside 0..kMaxUnit.
void open(int unit, std::string_view name, OpenStatus status);

// Whether the OLD file on `unit` was not a regular file and is read from its
// copy (see open).
bool reads_a_copy(int unit);

// Opens `unit` on a scratch file without a name, deleted when the unit is
// closed: a place for output nobody reads.
void open_scratch(int unit);

struct UnitInquiry {
  bool connected = false;
  bool named = false;
  std::string name;  // without trailing blanks
};
UnitInquiry inquire(int unit);

void rewind(int unit);
// libf2c flushes every unit at once.
void flush(int unit);
// Closing the preconnected standard streams (units 0, 5, 6 not reopened on a
// file) only flushes them: they stay connected.
void close(int unit);
// Closes every connected unit, except the standard streams still on 0, 5, 6.
void close_all();

// The file name a unit is connected to, for messages ("fort.N" if none yet).
std::string unit_file_name(int unit);

// ---- transfers ---------------------------------------------------------------

// Formatted write of `items` under a run-time FORMAT such as "(1X,A,I5)".
// Items: integers, doubles, floats, text, or ranges of them. In every
// formatted transfer I, L, O and Z take integers, F, E, D and G take floats
// or doubles, A takes text; any other pairing is an error, as is a FORMAT
// libf2c cannot parse or the layer refuses (too long or too complicated).
template <class... Items>
void write(int unit, std::string_view format, const Items&... items) {
  detail::Statement s(detail::Kind::formatted_write, unit, format);
  (detail::put_item(s, items), ...);
  s.finish(false);
}

// List-directed write: the record begins with a blank; text has no delimiters.
template <class... Items>
void write_list(int unit, const Items&... items) {
  detail::Statement s(detail::Kind::list_write, unit, {});
  (detail::put_item(s, items), ...);
  s.finish(false);
}

// Formatted read: record or end of file; an error stops the run.
// Items: int32_t&, double&, float&, CharField, or spans of numbers or of
// CharFields. A record shorter than the FORMAT reads as if padded with blanks:
// character fields are blank-filled and numeric fields read the digits
// present (zero if none).
template <class... Items>
ReadOutcome read(int unit, std::string_view format, Items&&... items) {
  detail::Statement s(detail::Kind::formatted_read, unit, format);
  (detail::get_item(s, items), ...);
  return s.finish(false);
}

// Formatted read that returns ReadOutcome::error instead of stopping (a bad
// unit number still stops). The items from the failing one on are untouched.
// libf2c has skipped the rest of the failing record, so the next read starts
// on the next record; a FORMAT error consumes nothing.
template <class... Items>
ReadOutcome read_or_error(int unit, std::string_view format, Items&&... items) {
  detail::Statement s(detail::Kind::formatted_read, unit, format);
  (detail::get_item(s, items), ...);
  return s.finish(true);
}

// read_or_error for a record that may span several lines: at the end of the
// file `ended_inside` tells whether the file ended inside the record, after
// its first lines were read (those lines are then lost to the caller).
template <class... Items>
ReadOutcome read_record_or_error(int unit,
                                 std::string_view format,
                                 bool& ended_inside,
                                 Items&&... items) {
  detail::Statement s(detail::Kind::formatted_read, unit, format);
  (detail::get_item(s, items), ...);
  const ReadOutcome outcome = s.finish(true);
  ended_inside = outcome == ReadOutcome::end_of_file && s.ended_inside_record();
  return outcome;
}

// List-directed read: values separated by blanks, commas or line ends, as
// many records as the items need; the rest of the last record is skipped, so
// a read without items skips one record.
template <class... Items>
ReadOutcome read_list(int unit, Items&&... items) {
  detail::Statement s(detail::Kind::list_read, unit, {});
  (detail::get_item(s, items), ...);
  return s.finish(false);
}

// Reads one record as text into `text`, blank-padded; `cut` tells whether the
// record holds characters other than blanks beyond the field, which are not
// read. An error stops the run.
ReadOutcome read_text(int unit, CharField text, bool& cut);
// The same with an error branch, like read_or_error.
ReadOutcome read_text_or_error(int unit, CharField text, bool& cut);
// read_text_or_error into a string of the record's own length, at most
// `room` characters (no blank padding, so that long fields cost nothing on
// short lines); an empty record reads as one blank.
ReadOutcome read_line_or_error(int unit, std::string& line, std::size_t room, bool& cut);

// Reads the next bytes of the file on `unit` as they are, for readers with
// record rules of their own (CSV files): how many were put in `buffer`, 0 at
// the end of the file. A unit not open for reading, or a failed read, stops
// the run naming the file.
std::size_t read_bytes(int unit, std::span<char> buffer);

// read_list_or_error that also gives the text the read took from the file
// (its records, the skipped rest of the last one included), so that a caller
// can see how the values lay on the records.
template <class... Items>
ReadOutcome read_list_text_or_error(int unit, std::string& consumed, Items&&... items) {
  detail::Statement s(detail::Kind::list_read, unit, {});
  (detail::get_item(s, items), ...);
  const ReadOutcome outcome = s.finish(true);
  consumed = outcome == ReadOutcome::record ? s.consumed_text() : std::string();
  return outcome;
}

// List-directed read with an error branch, like read_or_error.
template <class... Items>
ReadOutcome read_list_or_error(int unit, Items&&... items) {
  detail::Statement s(detail::Kind::list_read, unit, {});
  (detail::get_item(s, items), ...);
  return s.finish(true);
}

// Internal write: `buffer` is a one-record file, blank-filled beyond the data.
// Output that does not fit the buffer, or a second record ("/" or reversion),
// is an error ("off end of record"), never silently dropped.
template <class... Items>
void write_internal(std::span<char> buffer, std::string_view format, const Items&... items) {
  detail::Statement s(detail::Kind::internal_write, buffer, format);
  (detail::put_item(s, items), ...);
  s.finish(false);
}

// Internal read from a one-record buffer; conversion and FORMAT errors are
// returned. Reading past the buffer reads blanks; a "/" meets the end of file.
template <class... Items>
ReadOutcome read_internal(std::string_view buffer, std::string_view format, Items&&... items) {
  detail::Statement s(detail::Kind::internal_read,
                      std::span<char>(const_cast<char*>(buffer.data()), buffer.size()), format);
  (detail::get_item(s, items), ...);
  return s.finish(true);
}

}  // namespace loomkin::io
