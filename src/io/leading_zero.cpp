#include "io/leading_zero.h"

#include <algorithm>
#include <array>

#include "io/libf2c.h"

namespace loomkin::io {
namespace {

int (*libf2c_edit)(syl*, char*, ftnlen) = nullptr;

// The field being edited, captured before it goes to the record.
std::array<char, 512> field;
std::size_t field_length = 0;

void capture(int c) {
  if (field_length < field.size()) field[field_length++] = static_cast<char>(c);
}

bool is_real_edit(int op) {
  return op == kEditF || op == kEditE || op == kEditEw || op == kEditD || op == kEditG ||
         op == kEditGw;
}

int edit(syl* item, char* value, ftnlen length) {
  // a field wider than the capture is left as libf2c edits it, never cut short
  if (!is_real_edit(item->op) || item->p1 > static_cast<int>(field.size()))
    return libf2c_edit(item, value, length);
  void (*put)(int) = f__putn;
  field_length = 0;
  f__putn = capture;
  int rc = libf2c_edit(item, value, length);
  f__putn = put;
  insert_leading_zero(std::span<char>(field.data(), field_length));
  for (std::size_t i = 0; i < field_length; ++i) put(field[i]);
  return rc;
}

}  // namespace

void insert_leading_zero(std::span<char> text) {
  auto first = std::find_if(text.begin(), text.end(), [](char c) { return c != ' '; });
  if (first == text.begin() || first == text.end()) return;  // no blank to give
  auto point = first;
  if (*point == '-' || *point == '+') ++point;
  if (point == text.end() || *point != '.') return;
  std::copy(first, point, first - 1);
  *(point - 1) = '0';
}

void edit_with_leading_zero() {
  if (f__doed == edit) return;
  libf2c_edit = f__doed;
  f__doed = edit;
}

}  // namespace loomkin::io
