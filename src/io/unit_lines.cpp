#include "io/unit_lines.h"

#include <cstring>

#include "io/record_io.h"
// last: libf2c's header defines macros (min, abs) that standard headers use
#include "io/libf2c.h"

namespace loomkin::io {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

std::optional<UnitLines> UnitLines::open(int unit) {
  if (unit < 0 || unit > kMaxUnit) return std::nullopt;
  inquire(unit);  // starts libf2c, which connects the standard streams
  const f2c_unit& connection = f__units[unit];
  if (connection.ufd == nullptr || (connection.urw & 1) == 0 || connection.uwrt != 0 ||
      connection.uend != 0)
    return std::nullopt;
  return UnitLines(unit, connection.useek != 0);
}

UnitLines::UnitLines(int unit, bool seekable)
    : unit_(unit), seekable_(seekable), block_(kBlockSize) {}

bool UnitLines::refill() {
  if (at_end_) return false;
  std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  if (end_ == block_.size()) block_.resize(2 * block_.size());  // a line longer than a block
  const std::size_t got =
      read_bytes(unit_, std::span<char>(block_.data() + end_, block_.size() - end_));
  end_ += got;
  if (got == 0) at_end_ = true;
  return got > 0;
}

bool UnitLines::next(std::string_view& line, bool& terminated) {
  std::size_t searched = begin_;
  for (;;) {
    const char* start = block_.data() + begin_;
    if (const void* newline = std::memchr(block_.data() + searched, '\n', end_ - searched)) {
      const char* stop = static_cast<const char*>(newline);
      line = std::string_view(start, static_cast<std::size_t>(stop - start));
      terminated = true;
      begin_ = static_cast<std::size_t>(stop - block_.data()) + 1;
      return true;
    }
    searched = end_ - begin_;  // where the search goes on after refill moves the rest
    if (!refill()) break;
  }
  if (begin_ == end_) return false;
  line = std::string_view(block_.data() + begin_, end_ - begin_);
  terminated = false;
  begin_ = end_;
  return true;
}

}  // namespace loomkin::io
