// Real numbers in reports are written with a zero before a decimal point that
// has no digit in front of it ("0.500", not ".500") wherever the field has a
// blank to give for it, as the reports show them. libf2c leaves that zero out
// unless it is built for it, so the layer supplies it.
#pragma once

#include <span>

namespace loomkin::io {

// Puts the zero into one edited field (right-justified, blank-filled).
void insert_leading_zero(std::span<char> field);

// Makes the formatted write that has just started edit its F, E, D and G
// fields with the zero.
void edit_with_leading_zero();

}  // namespace loomkin::io
