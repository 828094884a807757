// Record I/O over libf2c: numbered units, run-time FORMATs, list-directed and
// internal transfers. Every statement asks libf2c for its error and end
// branches, so libf2c never aborts the process: an outcome the caller does not
// branch on is reported on standard error (operation, libf2c's message, unit,
// file name) and the run stops with host::Stop.
//
// libf2c keeps global statement state: one transfer at a time, never nested.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace loomkin::io {

inline constexpr int kMaxUnit = 99;  // valid units are 0..kMaxUnit
inline constexpr int kStdout = 6;    // preconnected standard output

enum class OpenStatus { old_file, unknown };

// What a read found. `error` is only returned by the *_or_error variants.
enum class ReadOutcome { record, end_of_file, error };

// A fixed-length, blank-padded character item being read into.
using CharField = std::span<char>;

namespace detail {

enum class Kind { formatted_write, formatted_read, list_write, list_read, internal_write, internal_read };

// One I/O statement in progress: started by the constructor, items transferred
// one by one, ended by finish(). After the first failed transfer the remaining
// items are skipped and finish() reports the failure.
class Statement {
 public:
  Statement(Kind kind, int unit, std::string_view format);
  Statement(Kind kind, std::span<char> buffer, std::string_view format);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  void put(std::int32_t value);
  void put(double value);
  void put(float value);
  void put(std::string_view text);
  void get(std::int32_t& value);
  void get(double& value);
  void get(float& value);
  void get(CharField text);

  // Ends the statement. With `errors_to_caller` an I/O error is returned as
  // ReadOutcome::error; otherwise it is reported and the run stops.
  ReadOutcome finish(bool errors_to_caller);

 private:
  void start(std::string_view format);
  void check(int rc);
  Kind kind_;
  int unit_ = -1;
  std::span<char> buffer_;
  int rc_ = 0;
  bool open_ = false;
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

// Opens `unit` on `name` (trailing blanks ignored). A unit still connected is
// closed first, so the file is read or written from its beginning again.
// UNKNOWN creates the file or overwrites it from its start.
void open(int unit, std::string_view name, OpenStatus status);

struct UnitInquiry {
  bool connected = false;
  bool named = false;
  std::string name;  // without trailing blanks
};
UnitInquiry inquire(int unit);

void rewind(int unit);
void flush(int unit);
void close(int unit);
// Closes every unit that is connected, except the preconnected 0, 5 and 6.
void close_all();

// The file name a unit is connected to, for messages ("fort.N" if none yet).
std::string unit_file_name(int unit);

// ---- transfers ---------------------------------------------------------------

// Formatted write of `items` under a run-time FORMAT such as "(1X,A,I5)".
// Items: integers, doubles, floats, text, or ranges of them.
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
// CharFields.
template <class... Items>
ReadOutcome read(int unit, std::string_view format, Items&&... items) {
  detail::Statement s(detail::Kind::formatted_read, unit, format);
  (detail::get_item(s, items), ...);
  return s.finish(false);
}

// Formatted read that returns ReadOutcome::error instead of stopping.
template <class... Items>
ReadOutcome read_or_error(int unit, std::string_view format, Items&&... items) {
  detail::Statement s(detail::Kind::formatted_read, unit, format);
  (detail::get_item(s, items), ...);
  return s.finish(true);
}

template <class... Items>
ReadOutcome read_list(int unit, Items&&... items) {
  detail::Statement s(detail::Kind::list_read, unit, {});
  (detail::get_item(s, items), ...);
  return s.finish(false);
}

template <class... Items>
ReadOutcome read_list_or_error(int unit, Items&&... items) {
  detail::Statement s(detail::Kind::list_read, unit, {});
  (detail::get_item(s, items), ...);
  return s.finish(true);
}

// Internal write: `buffer` is a one-record file, blank-filled beyond the data.
template <class... Items>
void write_internal(std::span<char> buffer, std::string_view format, const Items&... items) {
  detail::Statement s(detail::Kind::internal_write, buffer, format);
  (detail::put_item(s, items), ...);
  s.finish(false);
}

// Internal read from a one-record buffer; conversion errors are returned.
template <class... Items>
ReadOutcome read_internal(std::string_view buffer, std::string_view format, Items&&... items) {
  detail::Statement s(detail::Kind::internal_read,
                      std::span<char>(const_cast<char*>(buffer.data()), buffer.size()), format);
  (detail::get_item(s, items), ...);
  return s.finish(true);
}

}  // namespace loomkin::io
