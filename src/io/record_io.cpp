#include "io/record_io.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include "host/console.h"
#include "host/stop.h"
#include "io/format_guard.h"
#include "io/libf2c.h"

namespace loomkin::io {
namespace {

// libf2c's error codes that the layer raises itself.
constexpr int kIllegalUnit = 101;
constexpr int kNullFileName = 107;
constexpr int kOffEndOfRecord = 110;
// A statement the layer refused; its reason is in Statement::refusal_.
constexpr int kRefused = 1000;
// An item whose type its data descriptor cannot edit.
constexpr int kWrongItemType = 1001;
// The name an inquiry gets from libf2c; the whole name is the unit table's.
constexpr std::size_t kInquiredNameWidth = 256;
constexpr std::size_t kReportBuffer = std::size_t{1} << 20;

// libf2c keeps pointers to the FORMAT and the control block of a statement
// until the statement ends; one statement runs at a time, so one of each.
char format_text[detail::kMaxFormatLength + 1];
cilist external_control;
icilist internal_control;
bool statement_active = false;

std::array<std::string, kMaxUnit + 1> unit_names;

bool valid_unit(int unit) { return unit >= 0 && unit <= kMaxUnit; }

// libf2c connects the standard streams to units 0, 5 and 6 when it starts,
// which is at its first statement or open: until then an inquiry finds unit
// 6 unconnected, and a first write would connect it to "fort.6". The layer
// starts libf2c before it looks at a unit.
void start_libf2c() {
  if ((f__init & 1) == 0) f_init();
}

ListRecordTap* newest_tap = nullptr;

// A number of a tapped record, as a message would show it.
std::string shortest_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, " %.7g", value);
  return text;
}

std::string default_file_name(int unit) { return "fort." + std::to_string(unit); }

bool is_standard_stream(int unit) { return unit == 0 || unit == 5 || unit == kStdout; }

std::string trimmed(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::size_t end = name.find_last_not_of(' ');
  return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string error_text(int rc) {
  if (rc == kWrongItemType) return "item type does not match its FORMAT descriptor";
  if (rc >= 100 && rc <= kLastLibf2cError) return F_err[rc - 100];
  if (rc > 0) return std::strerror(rc);
  return "end of file";
}

// Newer libf2c marks a statement in progress in f__init and takes the next
// start for recursion unless the mark is cleared; a statement abandoned on an
// error never reaches the end routine that would clear it.
void clear_statement_mark() {
  if (f__init & 2) f__init = 1;
}

std::string unit_and_file(int unit, const std::string& file) {
  return "unit " + std::to_string(unit) + ", file " + file;
}

std::string where(int unit) {
  if (!valid_unit(unit)) return "unit " + std::to_string(unit);
  return unit_and_file(unit, unit_file_name(unit));
}

// Writes the one error line (operation, reason, where) and stops the run.
[[noreturn]] void fail(std::string_view operation,
                       const std::string& reason,
                       const std::string& place) {
  std::string line = std::string(operation) + ": " + reason + " (" + place + ")";
  host::report_error_line(line);
  throw host::Stop({}, line);
}

// libf2c's fatal stop (see sig_die below): the statement in progress is
// abandoned, so the next one may start.
[[noreturn]] void stop_in_libf2c(std::string_view text) {
  clear_statement_mark();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  fail("record I/O", "libf2c's fatal error", std::string(text));
}

void require_valid_unit(std::string_view operation, int unit) {
  if (!valid_unit(unit)) fail(operation, error_text(kIllegalUnit), where(unit));
}

// libf2c drops characters written past the end of an internal record without
// saying so, and pads a second record past the end of the buffer. During an
// internal write its character sink is routed through internal_putc, which
// sees every character beyond the one record and marks the overflow.
void (*libf2c_internal_putc)(int) = nullptr;
std::size_t internal_length = 0;
bool internal_overflow = false;

void internal_putc(int c) {
  if (f__icnum > 0 || f__recpos < 0 || static_cast<std::size_t>(f__recpos) >= internal_length) {
    internal_overflow = true;
    return;
  }
  libf2c_internal_putc(c);
}

// libf2c starts a new record of an internal file by blanking the rest of the
// current one, and does not check that the current one is in the file: a
// reversion of the FORMAT can blank a record past the buffer before the next
// item is even edited. During an internal write its record start is
// routed through internal_new_record, which does nothing once past the one
// record but mark the overflow.
int (*libf2c_new_record)() = nullptr;

int internal_new_record() {
  if (f__icnum > 0) {
    internal_overflow = true;
    return 1;  // what libf2c's routine returns
  }
  return libf2c_new_record();
}

// The next character of the current file of an external read, left unread.
int peek_character() {
  int c = std::getc(f__cf);
  if (c != EOF) std::ungetc(c, f__cf);
  return c;
}

// Whether anything is left to read on the current file of an external read.
bool characters_ahead() { return peek_character() != EOF; }

// libf2c meets the end of the file in a last line without a newline and then
// reports the end of the file for that line, which would lose it; and it takes
// the carriage return of a line ended by CR-LF (a file from another platform)
// for a character of the record. During a formatted read its character source
// is routed through padded_getc, which ends such a line as if by a newline once
// some of it has been read, and reads CR-LF (or a CR that ends the file) as a
// newline.
int (*libf2c_getc)() = nullptr;

int padded_getc() {
  int c = libf2c_getc();
  if (c == '\r') {
    const int next = peek_character();
    if (next == '\n') return libf2c_getc();
    if (next == EOF) return '\n';
  }
  return c < 0 && f__recpos > 0 ? '\n' : c;
}

// libf2c takes the type of an item from its length alone, so an integer under
// an F descriptor would be edited as the bits of a real. During a formatted
// transfer the edit routine is routed through typed_edit, which refuses an
// item that its descriptor cannot edit.
int (*libf2c_edit)(syl*, char*, ftnlen) = nullptr;
int item_type = 0;  // list-directed type code of the item being transferred

bool edits(int descriptor, int type) {
  switch (descriptor) {
    case kEditI:
    case kEditIm:
    case kEditL:
    case kEditO:
    case kEditOm:
    case kEditZ:
    case kEditZm:
      return type == kTypeInteger;
    case kEditA:
    case kEditAw:
      return type == kTypeCharacter;
    default:
      return type == kTypeReal || type == kTypeDouble;  // F, E, D, G
  }
}

int typed_edit(syl* descriptor, char* item, ftnlen length) {
  if (!edits(descriptor->op, item_type)) return errno = kWrongItemType;
  return libf2c_edit(descriptor, item, length);
}

// Per kind of statement, in the order of detail::Kind: its name in messages
// and libf2c's routines that start it (on a unit or on a buffer) and end it.
struct KindInLibf2c {
  const char* operation;
  integer (*start_on_unit)(cilist*);
  integer (*start_on_buffer)(icilist*);
  integer (*end)();
};
constexpr KindInLibf2c kKinds[] = {
    {"formatted write", s_wsfe, nullptr, e_wsfe},
    {"formatted read", s_rsfe, nullptr, e_rsfe},
    {"list-directed write", s_wsle, nullptr, e_wsle},
    {"list-directed read", s_rsle, nullptr, e_rsle},
    {"internal write", nullptr, s_wsfi, e_wsfi},
    {"internal read", nullptr, s_rsfi, e_rsfi},
};

const KindInLibf2c& in_libf2c(detail::Kind kind) { return kKinds[static_cast<int>(kind)]; }

const char* operation_name(detail::Kind kind) { return in_libf2c(kind).operation; }

bool is_list(detail::Kind kind) {
  return kind == detail::Kind::list_write || kind == detail::Kind::list_read;
}

bool is_internal(detail::Kind kind) { return in_libf2c(kind).start_on_buffer != nullptr; }

bool is_read(detail::Kind kind) {
  return kind == detail::Kind::formatted_read || kind == detail::Kind::list_read ||
         kind == detail::Kind::internal_read;
}

// Input units whose file is not a regular one (a pipe, a FIFO, a terminal):
// read once into a temporary file at the open.
std::array<bool, kMaxUnit + 1> unit_copied{};

// A pipe, FIFO or terminal can be read only once and not rewound: its text is
// copied into an unnamed temporary file, which the unit reads instead.
std::FILE* copy_of_stream(std::FILE* stream, int unit, const std::string& file) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) {
    const int error = errno;
    std::fclose(stream);
    fail("open", std::string("no temporary file for a copy: ") + std::strerror(error),
         unit_and_file(unit, file));
  }
  std::array<char, 1 << 16> chunk;
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0;)
    if (std::fwrite(chunk.data(), 1, got, copy) != got) break;
  const bool failed = std::ferror(stream) || std::ferror(copy) || std::fflush(copy) != 0;
  const int error = errno;
  std::fclose(stream);
  if (failed) {
    std::fclose(copy);
    fail("open", std::strerror(error ? error : EIO), unit_and_file(unit, file));
  }
  std::rewind(copy);
  return copy;
}

// A report file gets a buffer larger than stdio's 4 KB: a million-family
// prolix report goes out in some fifty writes instead of thousands. A pipe or
// a device keeps stdio's, so that a reader at its end sees lines as they
// come. A unit's buffer is made at its first report file and kept for the
// process, since libf2c may close the file as late as at the exit.
std::array<char*, kMaxUnit + 1> report_buffers{};

void give_report_buffer(std::FILE* stream, int unit) {
  char*& buffer = report_buffers[unit];
  if (buffer == nullptr) buffer = new (std::nothrow) char[kReportBuffer];
  if (buffer != nullptr) std::setvbuf(stream, buffer, _IOFBF, kReportBuffer);
}

struct OpenedStream {
  std::FILE* stream;
  flag access;  // libf2c's urw: 1 read, 2 write, 3 both
  bool copied;
};

// Opens `file` as the layer connects it: an input file for reading only (a
// stream copied, see copy_of_stream), an output file created or emptied.
OpenedStream open_stream(int unit, const std::string& file, OpenStatus status) {
  const bool input = status == OpenStatus::old_file;
  flag access = input ? 1 : 3;
  errno = 0;
  std::FILE* stream = std::fopen(file.c_str(), input ? "r" : "w+");
  if (stream == nullptr && !input && errno != ENOENT) {
    // A FIFO or a device that cannot be read is written only.
    errno = 0;
    stream = std::fopen(file.c_str(), "w");
    access = 2;
  }
  if (stream == nullptr) fail("open", std::strerror(errno ? errno : EACCES), unit_and_file(unit, file));
  struct stat info {};
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    fail("open", std::strerror(EISDIR), unit_and_file(unit, file));
  }
  if (input && !S_ISREG(info.st_mode)) return {copy_of_stream(stream, unit, file), access, true};
  if (!input && S_ISREG(info.st_mode)) give_report_buffer(stream, unit);
  return {stream, access, false};
}

// Connects a valid `unit` to `file` (a name without trailing blanks). The
// layer opens the file itself and enters it in libf2c's unit table: libf2c's
// own open tries "r+" before "r" (a FIFO read through it holds its own write
// end and never ends) and copies the name into a buffer of 256 characters.
void connect(int unit, const std::string& file, OpenStatus status) {
  start_libf2c();
  if (inquire(unit).connected) close(unit);
  std::error_code ignored;
  if (std::filesystem::is_directory(file, ignored))
    fail("open", std::strerror(EISDIR), unit_and_file(unit, file));
  const OpenedStream opened = open_stream(unit, file, status);
  std::FILE* stream = opened.stream;
  char* name = static_cast<char*>(std::malloc(file.size() + 1));  // libf2c's close frees it
  if (name == nullptr) {
    std::fclose(stream);
    fail("open", std::strerror(ENOMEM), unit_and_file(unit, file));
  }
  std::memcpy(name, file.c_str(), file.size() + 1);
  f2c_unit& u = f__units[unit];
  u = f2c_unit{};
  u.ufd = stream;
  u.ufnm = name;
  u.uinode = -1;
  u.udev = -1;
  u.ufmt = 1;
  u.useek = static_cast<flag>(f__canseek(stream));
  u.urw = opened.access;
  unit_names[unit] = file;
  unit_copied[unit] = opened.copied;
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
  if (open_) end();
}

void Statement::start(std::string_view format) {
  const char* operation = operation_name(kind_);
  if (!is_internal(kind_)) require_valid_unit(operation, unit_);
  if (statement_active)
    fail(operation, "I/O recursion", is_internal(kind_) ? "internal file" : where(unit_));
  if (!is_list(kind_)) {
    FormatProblem problem = check_format(format, kind_ == Kind::internal_write);
    if (problem != FormatProblem::none) {
      rc_ = kRefused;
      refusal_ = format_problem_text(problem);
      return;
    }
    std::memcpy(format_text, format.data(), format.size());
    format_text[format.size()] = '\0';
  }
  if (is_internal(kind_)) {
    // libf2c adds the length to the buffer's address, which an empty span may not have
    static char no_characters = ' ';
    char* record = buffer_.empty() ? &no_characters : buffer_.data();
    internal_control = {1, record, 1, format_text, static_cast<ftnint>(buffer_.size()), 1};
  } else {
    // libf2c would connect "fort.N" for writing without emptying it first.
    start_libf2c();
    if (!is_read(kind_) && !inquire(unit_).connected)
      connect(unit_, default_file_name(unit_), OpenStatus::unknown);
    external_control = {1, unit_, 1, is_list(kind_) ? nullptr : format_text, 0};
  }
  const KindInLibf2c& routines = in_libf2c(kind_);
  rc_ = is_internal(kind_) ? routines.start_on_buffer(&internal_control)
                           : routines.start_on_unit(&external_control);
  open_ = rc_ == 0;
  if (!open_) {
    clear_statement_mark();
    return;
  }
  statement_active = true;
  if (kind_ == Kind::list_write && (tap_ = ListRecordTap::on_unit(unit_)) != nullptr)
    tap_->begin_record();
  if (kind_ == Kind::formatted_read || kind_ == Kind::list_read) record_ahead_ = characters_ahead();
  if (kind_ == Kind::list_read) list_start_ = std::ftell(f__cf);
  if (kind_ == Kind::formatted_read) {
    libf2c_getc = f__getn;
    f__getn = padded_getc;
  }
  if (!is_list(kind_)) {
    libf2c_edit = f__doed;
    f__doed = typed_edit;
  }
  if (kind_ == Kind::internal_write) {
    libf2c_internal_putc = f__putn;
    f__putn = internal_putc;
    libf2c_new_record = f__donewrec;
    f__donewrec = internal_new_record;
    internal_length = buffer_.size();
    internal_overflow = false;
  }
}

void Statement::check(int rc) {
  if (rc != 0 && rc_ == 0) rc_ = rc;
}

void Statement::transfer(int type, char* item, std::size_t length) {
  if (rc_ != 0) return;
  ftnint one = 1;
  ftnlen size = static_cast<ftnlen>(length);
  item_type = type;
  if (is_list(kind_)) {
    ftnint list_type = type;
    check(do_lio(&list_type, &one, item, size));
  } else {
    check(do_fio(&one, item, size));
  }
  // a second record, even one without characters, would be padded past the end
  if (kind_ == Kind::internal_write && (internal_overflow || f__icnum > 0)) check(kOffEndOfRecord);
}

// libf2c reaches a numeric item through a union of every item type, which a
// double aligns; so each integer or real item goes through a copy aligned for
// that union, wherever the caller's own is.
void Statement::put(std::int32_t value) {
  if (tap_ != nullptr) tap_->add_item(" " + std::to_string(value));
  alignas(doublereal) integer item = value;
  transfer(kTypeInteger, reinterpret_cast<char*>(&item), sizeof item);
}

void Statement::put(double value) {
  if (tap_ != nullptr) tap_->add_item(shortest_text(value));
  doublereal item = value;
  transfer(kTypeDouble, reinterpret_cast<char*>(&item), sizeof item);
}

void Statement::put(float value) {
  if (tap_ != nullptr) tap_->add_item(shortest_text(value));
  alignas(doublereal) real item = value;
  transfer(kTypeReal, reinterpret_cast<char*>(&item), sizeof item);
}

void Statement::put(std::string_view text) {
  if (tap_ != nullptr) tap_->add_item(text);
  char empty = ' ';  // libf2c needs an address even for no characters
  char* item = text.empty() ? &empty : const_cast<char*>(text.data());  // only read
  transfer(kTypeCharacter, item, text.size());
}

void Statement::get(std::int32_t& value) {
  alignas(doublereal) integer item = value;
  transfer(kTypeInteger, reinterpret_cast<char*>(&item), sizeof item);
  if (rc_ == 0) value = item;
}

void Statement::get(double& value) {
  transfer(kTypeDouble, reinterpret_cast<char*>(&value), sizeof value);
}

void Statement::get(float& value) {
  alignas(doublereal) real item = value;
  transfer(kTypeReal, reinterpret_cast<char*>(&item), sizeof item);
  if (rc_ == 0) value = item;
}

void Statement::get(CharField text) {
  char empty = ' ';
  transfer(kTypeCharacter, text.empty() ? &empty : text.data(), text.size());
}

bool Statement::rest_of_record(std::string& kept, std::size_t room) {
  if (rc_ != 0 || !open_ || kind_ != Kind::formatted_read) return true;
  bool blank = true;
  // libf2c's character source leaves the newline to be read by the end of
  // the statement.
  for (int c = libf2c_getc(); c >= 0 && c != '\n'; c = libf2c_getc()) {
    if (c == '\r') {
      const int next = peek_character();
      if (next == '\n' || next == EOF) continue;
    }
    if (kept.size() < room)
      kept.push_back(static_cast<char>(c));
    else if (c != ' ')
      blank = false;
  }
  return blank;
}

bool Statement::rest_of_record_blank() {
  std::string none;
  return rest_of_record(none, 0);
}

std::string Statement::consumed_text() const {
  const long end = std::ftell(f__cf);
  if (list_start_ < 0 || end < list_start_) return {};
  std::string text(static_cast<std::size_t>(end - list_start_), ' ');
  if (std::fseek(f__cf, list_start_, SEEK_SET) != 0) return {};
  text.resize(std::fread(text.data(), 1, text.size(), f__cf));
  std::fseek(f__cf, end, SEEK_SET);
  return text;
}

void Statement::end() {
  if (kind_ == Kind::internal_write) {
    f__putn = libf2c_internal_putc;
    f__donewrec = libf2c_new_record;
  }
  if (kind_ == Kind::formatted_read) f__getn = libf2c_getc;
  open_ = false;
  statement_active = false;
  clear_statement_mark();
}

ReadOutcome Statement::finish(bool errors_to_caller) {
  if (open_) {
    if (rc_ == 0) {
      int rc = in_libf2c(kind_).end();
      // the end of the file met while finishing a last line without a newline
      if (rc < 0 && record_ahead_) rc = 0;
      check(rc);
    }
    if (kind_ == Kind::internal_write && internal_overflow) check(kOffEndOfRecord);
    end();
  }
  if (rc_ == 0) return ReadOutcome::record;
  if (rc_ < 0 && is_read(kind_)) return ReadOutcome::end_of_file;
  if (errors_to_caller) return ReadOutcome::error;
  fail(operation_name(kind_), rc_ == kRefused ? refusal_ : error_text(rc_),
       is_internal(kind_) ? "internal file" : where(unit_));
}

}  // namespace detail

namespace {

ReadOutcome read_whole_text(int unit, CharField text, bool& cut, bool errors_to_caller) {
  detail::Statement s(detail::Kind::formatted_read, unit, "(A)");
  s.get(text);
  cut = !s.rest_of_record_blank();
  return s.finish(errors_to_caller);
}

}  // namespace

ListRecordTap::ListRecordTap(int unit) : unit_(unit), previous_(std::exchange(newest_tap, this)) {}
ListRecordTap::~ListRecordTap() {
  newest_tap = previous_;
  if (previous_ != nullptr && previous_->unit_ == unit_)
    previous_->records_.insert(previous_->records_.end(), records_.begin(), records_.end());
}
ListRecordTap* ListRecordTap::on_unit(int unit) {
  return newest_tap != nullptr && newest_tap->unit_ == unit ? newest_tap : nullptr;
}

ReadOutcome read_text(int unit, CharField text, bool& cut) {
  return read_whole_text(unit, text, cut, false);
}

ReadOutcome read_text_or_error(int unit, CharField text, bool& cut) {
  return read_whole_text(unit, text, cut, true);
}

ReadOutcome read_line_or_error(int unit, std::string& line, std::size_t room, bool& cut) {
  // One character through the edit descriptor (which meets the end of the
  // file as every read does), the rest straight from the record: no padding.
  detail::Statement s(detail::Kind::formatted_read, unit, "(A)");
  char first = ' ';
  s.get(CharField(&first, 1));
  line.clear();
  if (room > 0) line.push_back(first);
  cut = !s.rest_of_record(line, room) || (room == 0 && first != ' ');
  return s.finish(true);
}

bool reads_a_copy(int unit) { return valid_unit(unit) && unit_copied[unit]; }

std::size_t read_bytes(int unit, std::span<char> buffer) {
  require_valid_unit("byte read", unit);
  if (statement_active) fail("byte read", "I/O recursion", where(unit));
  start_libf2c();
  std::FILE* file = f__units[unit].ufd;
  if (file == nullptr || (f__units[unit].urw & 1) == 0)
    fail("byte read", "the unit is not open for reading", where(unit));
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  if (got == 0 && std::ferror(file)) {
    const int error = errno;
    std::clearerr(file);
    fail("byte read", std::strerror(error ? error : EIO), where(unit));
  }
  return got;
}

std::string unit_file_name(int unit) {
  if (!valid_unit(unit)) return "(no file)";
  if (!unit_names[unit].empty()) return unit_names[unit];
  if (unit == 0) return "(standard error)";
  if (unit == 5) return "(standard input)";
  if (unit == kStdout) return "(standard output)";
  return default_file_name(unit);
}

void open(int unit, std::string_view name, OpenStatus status) {
  require_valid_unit("open", unit);
  std::string file = trimmed(name);
  if (file.empty()) fail("open", error_text(kNullFileName), "unit " + std::to_string(unit));
  connect(unit, file, status);
}

void open_scratch(int unit) {
  require_valid_unit("open", unit);
  if (inquire(unit).connected) close(unit);
  olist control{};
  control.oerr = 1;
  control.ounit = unit;
  control.osta = const_cast<char*>("SCRATCH");
  control.oacc = const_cast<char*>("SEQUENTIAL");
  control.ofm = const_cast<char*>("FORMATTED");
  control.oblnk = const_cast<char*>("NULL");
  int rc = f_open(&control);
  clear_statement_mark();
  if (rc != 0) fail("open", error_text(rc), "unit " + std::to_string(unit));
}

UnitInquiry inquire(int unit) {
  require_valid_unit("inquire", unit);
  start_libf2c();
  UnitInquiry result;
  ftnint opened = 0, named = 0;
  char name[kInquiredNameWidth];
  inlist control{};
  control.inerr = 1;
  control.inunit = unit;
  control.inopen = &opened;
  control.innamed = &named;
  control.inname = name;
  control.innamlen = sizeof name;
  int rc = f_inqu(&control);
  clear_statement_mark();
  if (rc != 0) fail("inquire", error_text(rc), where(unit));
  result.connected = opened != 0;
  result.named = result.connected && named != 0;
  if (result.named)
    result.name = f__units[unit].ufnm ? std::string(f__units[unit].ufnm)
                                      : trimmed(std::string_view(name, sizeof name));
  return result;
}

void rewind(int unit) {
  require_valid_unit("rewind", unit);
  alist control{1, unit};
  int rc = f_rew(&control);
  clear_statement_mark();
  if (rc != 0) fail("rewind", error_text(rc), where(unit));
}

void flush(int unit) {
  require_valid_unit("flush", unit);
  flush_();
}

void close(int unit) {
  require_valid_unit("close", unit);
  if (is_standard_stream(unit) && unit_names[unit].empty()) {
    flush_();
    return;
  }
  cllist control{1, unit, nullptr};
  int rc = f_clos(&control);
  clear_statement_mark();
  unit_names[unit].clear();
  unit_copied[unit] = false;
  if (rc != 0) fail("close", error_text(rc), where(unit));
}

void close_all() {
  for (int unit = 0; unit <= kMaxUnit; ++unit) {
    if (is_standard_stream(unit) && unit_names[unit].empty()) continue;
    cllist control{1, unit, nullptr};
    f_clos(&control);
    unit_names[unit].clear();
    unit_copied[unit] = false;
  }
  clear_statement_mark();
  flush_();
}

}  // namespace loomkin::io

// libf2c calls its sig_die on the conditions it cannot go on from, having
// written what failed on standard error; its own ends the process, this one
// stops the run as any failed statement does. The layer keeps libf2c from
// every such condition it can foresee (error branches, the FORMAT check).
extern "C" void sig_die(const char* text, int) { loomkin::io::stop_in_libf2c(text); }
