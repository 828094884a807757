// Shared pieces of the transformation-language tests: a variable table of
// their own, a message file to read back, and the postfix lists of the
// library's store written out as text.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/stop.h"
#include "input/variable_table.h"
#include "io/record_io.h"
#include "support/test_support.h"
#include "transform/eval.h"
#include "transform/expression_store.h"
#include "transform/operator_table.h"

namespace loomkin::transform::test {

// A 20-slot variable table, all slots free with missing code 999.
struct LocalTable {
  std::array<double, 20> value{};
  std::array<double, 20> missv{};
  std::array<std::int32_t, 20> ftype{};
  std::array<char, 20 * 12> vname{};
  std::array<std::int32_t, 20> namlen{};

  LocalTable() {
    missv.fill(input::kMissingCode);
    value.fill(input::kMissingCode);
    vname.fill(' ');
  }
  input::VariableSlots slots() { return {value, missv, ftype, vname, namlen, input::kNameWidth}; }
  // Defines slot n with a name and type and gives it a value.
  void set(int n, std::string_view name, input::FieldType type, double v) {
    slots().define(n, name, type);
    value[n - 1] = v;
  }
};

// A report file on a unit of its own; lines() closes it and reads it back.
class MessageFile {
 public:
  static constexpr int kUnit = 52;
  MessageFile() : path_(loomkin::test::scratch_dir() / "messages.txt") {
    io::open(kUnit, path_.string(), io::OpenStatus::unknown);
  }
  ~MessageFile() {
    if (io::inquire(kUnit).connected) io::close(kUnit);
  }
  std::vector<std::string> lines() {
    io::close(kUnit);
    return loomkin::test::read_lines(path_);
  }

 private:
  std::filesystem::path path_;
};

inline std::string token_text(std::int32_t token, const input::VariableSlots& slots) {
  if (token > 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", tx_.constants[token - 1]);
    return buffer;
  }
  const std::int32_t code = tx_.operators[-token - 1].code;
  if (code > kVariableCodeBase) return std::string(slots.name(code - kVariableCodeBase));
  if (code == static_cast<std::int32_t>(OpCode::negate)) return "NEG";
  for (const OperatorRow& row : kOperatorTable)
    if (static_cast<std::int32_t>(row.code) == code) return std::string(row.name);
  return "?" + std::to_string(code);
}

// The postfix list whose count word is at `position`, as "5 X 3 X + 2 /";
// `position` moves past it.
inline std::string list_text(int& position, const input::VariableSlots& slots) {
  const int count = tx_.tokens[position];
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += ' ';
    text += token_text(tx_.tokens[position + i], slots);
  }
  position += count + 1;
  return text;
}

// A saved entry written out: its header and its lists, "5: 5 X 3 X + 2 /"
// or "-999: 1 X 0 GT".
inline std::string entry_text(int entry, const input::VariableSlots& slots) {
  const std::int32_t header = tx_.tokens[entry];
  int position = entry + 1;
  std::string text = std::to_string(header) + ":";
  if (has_condition(header)) text += " " + list_text(position, slots) + " |";
  if (has_value_list(header)) text += " " + list_text(position, slots);
  return text;
}

// Runs `body`, expecting a stop; returns the console label it left.
template <class Body>
std::string stop_reason(Body&& body) {
  try {
    body();
  } catch (const host::Stop& stop) {
    return stop.what();
  }
  return "(no stop)";
}

}  // namespace loomkin::transform::test
