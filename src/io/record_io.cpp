#include "io/record_io.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host/console.h"
#include "host/stop.h"
#include "io/leading_zero.h"
#include "io/libf2c.h"

namespace loomkin::io {
namespace {

// FORMATs are passed to libf2c as C strings; the longest the program builds
// is the 160-character blank-check format, so this leaves ample room.
constexpr std::size_t kMaxFormat = 1023;
char format_text[kMaxFormat + 1];

std::array<std::string, kMaxUnit + 1> unit_names;

// libf2c keeps a pointer to the control block of a statement until the
// statement ends; one statement runs at a time, so one block of each kind.
cilist external_control;
icilist internal_control;

bool valid_unit(int unit) { return unit >= 0 && unit <= kMaxUnit; }

std::string trimmed(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) --end;
  std::size_t nul = name.substr(0, end).find('\0');
  return std::string(name.substr(0, nul == std::string_view::npos ? end : nul));
}

std::string error_text(int rc) {
  if (rc >= 100 && rc <= kLastLibf2cError) return F_err[rc - 100];
  if (rc > 0) return std::strerror(rc);
  return "end of file";
}

// libf2c marks a statement in progress in f__init; a statement abandoned on
// an error must not leave that mark, or the next one is taken for recursion.
void clear_statement_mark() {
  if (f__init & 2) f__init = 1;
}

[[noreturn]] void fail_on(std::string_view operation, int rc, const std::string& where) {
  std::string line = std::string(operation) + ": " + error_text(rc) + " (" + where + ")";
  host::report_error_line(line);
  throw host::Stop({}, line);
}

std::string unit_and_file(int unit, const std::string& file) {
  return "unit " + std::to_string(unit) + ", file " + file;
}

[[noreturn]] void fail(std::string_view operation, int rc, int unit) {
  fail_on(operation, rc, unit >= 0 ? unit_and_file(unit, unit_file_name(unit)) : "internal file");
}

const char* operation_name(detail::Kind kind) {
  switch (kind) {
    case detail::Kind::formatted_write: return "formatted write";
    case detail::Kind::formatted_read: return "formatted read";
    case detail::Kind::list_write: return "list-directed write";
    case detail::Kind::list_read: return "list-directed read";
    case detail::Kind::internal_write: return "internal write";
    case detail::Kind::internal_read: return "internal read";
  }
  return "I/O";
}

bool is_list(detail::Kind kind) {
  return kind == detail::Kind::list_write || kind == detail::Kind::list_read;
}

}  // namespace

namespace detail {

Statement::Statement(Kind kind, int unit, std::string_view format) : kind_(kind), unit_(unit) {
  start(format);
}

Statement::Statement(Kind kind, std::span<char> buffer, std::string_view format)
    : kind_(kind), buffer_(buffer) {
  start(format);
}

Statement::~Statement() {
  if (open_) finish(true);
}

void Statement::start(std::string_view format) {
  if (!is_list(kind_)) {
    if (format.size() > kMaxFormat) {
      rc_ = 100;  // "error in format"
      return;
    }
    std::memcpy(format_text, format.data(), format.size());
    format_text[format.size()] = '\0';
  }
  if (kind_ == Kind::internal_write || kind_ == Kind::internal_read) {
    internal_control = {1, buffer_.data(), 1, format_text, static_cast<ftnint>(buffer_.size()), 1};
    rc_ = kind_ == Kind::internal_write ? s_wsfi(&internal_control) : s_rsfi(&internal_control);
  } else {
    if (!valid_unit(unit_)) {
      rc_ = 101;  // "illegal unit number"; libf2c would index past its table
      return;
    }
    external_control = {1, unit_, 1, is_list(kind_) ? nullptr : format_text, 0};
    switch (kind_) {
      case Kind::formatted_write: rc_ = s_wsfe(&external_control); break;
      case Kind::formatted_read: rc_ = s_rsfe(&external_control); break;
      case Kind::list_write: rc_ = s_wsle(&external_control); break;
      default: rc_ = s_rsle(&external_control); break;
    }
  }
  open_ = rc_ == 0;
  if (!open_) clear_statement_mark();
  if (open_ && (kind_ == Kind::formatted_write || kind_ == Kind::internal_write))
    edit_with_leading_zero();
}

void Statement::check(int rc) {
  if (rc != 0 && rc_ == 0) rc_ = rc;
}

void Statement::put(std::int32_t value) {
  if (rc_ != 0) return;
  integer item = value;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeInteger;
    check(do_lio(&type, &one, reinterpret_cast<char*>(&item), sizeof item));
  } else {
    check(do_fio(&one, reinterpret_cast<char*>(&item), sizeof item));
  }
}

void Statement::put(double value) {
  if (rc_ != 0) return;
  doublereal item = value;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeDouble;
    check(do_lio(&type, &one, reinterpret_cast<char*>(&item), sizeof item));
  } else {
    check(do_fio(&one, reinterpret_cast<char*>(&item), sizeof item));
  }
}

void Statement::put(float value) {
  if (rc_ != 0) return;
  real item = value;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeReal;
    check(do_lio(&type, &one, reinterpret_cast<char*>(&item), sizeof item));
  } else {
    check(do_fio(&one, reinterpret_cast<char*>(&item), sizeof item));
  }
}

void Statement::put(std::string_view text) {
  if (rc_ != 0) return;
  ftnint one = 1;
  char* item = const_cast<char*>(text.data());  // libf2c only reads output items
  char empty = ' ';
  if (text.empty()) item = &empty;
  if (is_list(kind_)) {
    ftnint type = kTypeCharacter;
    check(do_lio(&type, &one, item, static_cast<ftnlen>(text.size())));
  } else {
    check(do_fio(&one, item, static_cast<ftnlen>(text.size())));
  }
}

void Statement::get(std::int32_t& value) {
  if (rc_ != 0) return;
  integer item = value;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeInteger;
    check(do_lio(&type, &one, reinterpret_cast<char*>(&item), sizeof item));
  } else {
    check(do_fio(&one, reinterpret_cast<char*>(&item), sizeof item));
  }
  if (rc_ == 0) value = item;
}

void Statement::get(double& value) {
  if (rc_ != 0) return;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeDouble;
    check(do_lio(&type, &one, reinterpret_cast<char*>(&value), sizeof value));
  } else {
    check(do_fio(&one, reinterpret_cast<char*>(&value), sizeof value));
  }
}

void Statement::get(float& value) {
  if (rc_ != 0) return;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeReal;
    check(do_lio(&type, &one, reinterpret_cast<char*>(&value), sizeof value));
  } else {
    check(do_fio(&one, reinterpret_cast<char*>(&value), sizeof value));
  }
}

void Statement::get(CharField text) {
  if (rc_ != 0 || text.empty()) return;
  ftnint one = 1;
  if (is_list(kind_)) {
    ftnint type = kTypeCharacter;
    check(do_lio(&type, &one, text.data(), static_cast<ftnlen>(text.size())));
  } else {
    check(do_fio(&one, text.data(), static_cast<ftnlen>(text.size())));
  }
}

ReadOutcome Statement::finish(bool errors_to_caller) {
  if (open_) {
    open_ = false;
    int rc = 0;
    switch (kind_) {
      case Kind::formatted_write: rc = e_wsfe(); break;
      case Kind::formatted_read: rc = e_rsfe(); break;
      case Kind::list_write: rc = e_wsle(); break;
      case Kind::list_read: rc = e_rsle(); break;
      case Kind::internal_write: rc = e_wsfi(); break;
      case Kind::internal_read: rc = e_rsfi(); break;
    }
    check(rc);
    clear_statement_mark();
  }
  if (rc_ == 0) return ReadOutcome::record;
  bool reading = kind_ == Kind::formatted_read || kind_ == Kind::list_read ||
                 kind_ == Kind::internal_read;
  if (rc_ < 0 && reading) return ReadOutcome::end_of_file;
  if (errors_to_caller) return ReadOutcome::error;
  bool internal = kind_ == Kind::internal_write || kind_ == Kind::internal_read;
  fail(operation_name(kind_), rc_, internal ? -1 : unit_);
}

}  // namespace detail

std::string unit_file_name(int unit) {
  if (!valid_unit(unit)) return "(no file)";
  if (!unit_names[unit].empty()) return unit_names[unit];
  if (unit == 0) return "(standard error)";
  if (unit == 5) return "(standard input)";
  if (unit == kStdout) return "(standard output)";
  return "fort." + std::to_string(unit);
}

void open(int unit, std::string_view name, OpenStatus status) {
  std::string file = trimmed(name);
  if (!valid_unit(unit)) fail("open", 101, unit);
  if (inquire(unit).connected) close(unit);
  if (status == OpenStatus::unknown) {
    // Written from its start: a shorter report must not keep an old tail.
    std::ofstream create(file, std::ios::trunc);
    if (!create) fail_on("open", errno ? errno : EACCES, unit_and_file(unit, file));
  }
  unit_names[unit] = file;
  olist control{};
  control.oerr = 1;
  control.ounit = unit;
  control.ofnm = file.data();
  control.ofnmlen = static_cast<ftnlen>(file.size());
  control.osta = const_cast<char*>(status == OpenStatus::old_file ? "OLD" : "UNKNOWN");
  control.oacc = const_cast<char*>("SEQUENTIAL");
  control.ofm = const_cast<char*>("FORMATTED");
  control.oblnk = const_cast<char*>("NULL");
  int rc = f_open(&control);
  clear_statement_mark();
  if (rc != 0) {
    unit_names[unit].clear();
    fail_on("open", rc, unit_and_file(unit, file));
  }
}

UnitInquiry inquire(int unit) {
  UnitInquiry result;
  if (!valid_unit(unit)) return result;
  ftnint opened = 0, named = 0;
  char name[512];
  inlist control{};
  control.inerr = 1;
  control.inunit = unit;
  control.inopen = &opened;
  control.innamed = &named;
  control.inname = name;
  control.innamlen = sizeof name;
  if (f_inqu(&control) != 0) {
    clear_statement_mark();
    return result;
  }
  result.connected = opened != 0;
  result.named = result.connected && named != 0;
  if (result.named) result.name = trimmed(std::string_view(name, sizeof name));
  return result;
}

void rewind(int unit) {
  if (!valid_unit(unit)) fail("rewind", 101, unit);
  alist control{1, unit};
  int rc = f_rew(&control);
  clear_statement_mark();
  if (rc != 0) fail("rewind", rc, unit);
}

void flush(int unit) {
  if (!valid_unit(unit)) fail("flush", 101, unit);
  flush_();  // libf2c flushes every unit at once
}

void close(int unit) {
  if (!valid_unit(unit)) fail("close", 101, unit);
  cllist control{1, unit, nullptr};
  int rc = f_clos(&control);
  clear_statement_mark();
  unit_names[unit].clear();
  if (rc != 0) fail("close", rc, unit);
}

void close_all() {
  for (int unit = 1; unit <= kMaxUnit; ++unit) {
    if (unit == 5 || unit == kStdout) continue;
    cllist control{1, unit, nullptr};
    f_clos(&control);
    unit_names[unit].clear();
  }
  clear_statement_mark();
  flush_();
}

}  // namespace loomkin::io
