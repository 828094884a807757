// The conversion of each data field's text into its value, as an internal
// read under the field's conversion format gives it: the formats are parsed
// once per data file, and the (Fw.d) and (Aw) of the FM card are edited
// without a libf2c statement; any other format, and every text the quick
// editing leaves to libf2c, is read by libf2c.
#pragma once

#include <array>

#include "input/variable_table.h"

namespace loomkin::input {

class FieldConversions {
 public:
  // The conversions of fields 1..nvar of the table.
  explicit FieldConversions(int nvar);

  // Converts FTEXT(j) into VALUE(j); false when the text is not valid under
  // FFMT(j) (VALUE(j) is then as libf2c leaves it).
  bool convert(int j) const;

 private:
  enum class Edit { libf2c, real, character };
  struct Conversion {
    Edit edit = Edit::libf2c;
    int width = 0;
    int decimals = 0;
  };
  std::array<Conversion, kSlots> conversions_{};
};

}  // namespace loomkin::input
