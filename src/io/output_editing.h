// libf2c's output editing of Iw and Fw.d, done without a libf2c statement,
// for report lines written by the hundred thousand (the per-family goodness
// of fit): the same characters libf2c's formatted write gives (no scale
// factor, no plus signs; a value too wide for its field is w asterisks), into
// a line of fixed room, which is then written as one record of a unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace loomkin::io {

class EditedLine {
 public:
  static constexpr std::size_t kRoom = 256;

  EditedLine& blanks(int count);
  EditedLine& text(std::string_view characters);
  EditedLine& integer(std::int32_t value, int width);          // Iw
  EditedLine& fixed(double value, int width, int decimals);    // Fw.d, d below 100
  // Fw.d where the value fits the field, else the same width in the other
  // form of fixed_field (io/fixed_field.h): a report field, never asterisks.
  EditedLine& report_field(double value, int width, int decimals);

  std::string_view view() const { return {chars_.data(), size_}; }

 private:
  char* room(std::size_t count);  // the next `count` characters of the line
  std::array<char, kRoom> chars_;
  std::size_t size_ = 0;
};

// Writes `line` as the next record of `unit`, as a formatted write of its
// text under "(A)" would: straight into the unit's file where the unit's last
// transfer was a write (the file then holds what libf2c would have put
// there), else through libf2c.
void write_edited(int unit, const EditedLine& line);

}  // namespace loomkin::io
