// libf2c's input editing of one field, done without a libf2c statement: the
// data reader converts millions of fields, and a statement costs more than the
// conversion. Each routine gives exactly what libf2c's internal read of the
// field gives (blanks ignored, no scale factor), or nothing where libf2c
// must decide: a text it rejects, whose error the caller then gets from
// libf2c itself, or a value beyond the range of a double.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace loomkin::io {

// The longest field the routines edit: wider ones are left to libf2c.
inline constexpr std::size_t kMaxEditedWidth = 40;

// The value of `field` under Fw.d (w its length, d `decimals`): digits with
// an optional sign, decimal point and exponent ("E", "D", lower case, or a
// sign alone), blanks anywhere ignored, the d last digits the decimals when
// there is no point, an all-blank or all-zero field 0 (never -0).
std::optional<double> edit_f_input(std::string_view field, int decimals);

// The bytes of `item` under Aw (w the length of `field`, at most the item's
// length): the characters, blank-padded.
bool edit_a_input(std::string_view field, std::span<char> item);

}  // namespace loomkin::io
