// The reader of records in fixed columns and the editing of their fields,
// each against libf2c: the input's first line is a FORMAT, the rest a file
// of records. Every record the reader gives must be libf2c's, with the same
// outcome; every field text of it, edited under (Fw.d) for the widths and
// decimals the first bytes pick, must have libf2c's value, bit for bit, or
// be left to libf2c. A difference aborts.
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/fixed_records.h"
#include "io/input_editing.h"

using namespace loomkin;

namespace {

constexpr std::size_t kItemWidth = 20;
constexpr std::size_t kMaxFields = 8;
constexpr int kUnit = 43;

void check(bool holds) {
  if (!holds) std::abort();
}

void check_editing(std::string_view field, int decimals) {
  const std::optional<double> quick = io::edit_f_input(field, decimals);
  double value = 0.0;
  const std::string format =
      "(F" + std::to_string(field.size()) + "." + std::to_string(decimals) + ")";
  const bool valid = io::read_internal(field, format, value) == io::ReadOutcome::record;
  if (quick) {
    check(valid && std::bit_cast<std::uint64_t>(*quick) == std::bit_cast<std::uint64_t>(value));
  } else if (valid) {
    check(!std::isfinite(value) || std::fabs(value) < DBL_MIN);
  }
}

struct Records {
  std::vector<io::ReadOutcome> outcomes;
  std::vector<bool> inside;
  std::vector<std::string> texts;
};

template <class ReadOne>
Records read_all(std::size_t fields, ReadOne&& read_one) {
  Records records;
  std::vector<std::array<char, kItemWidth>> texts(fields);
  std::vector<io::CharField> items(texts.begin(), texts.end());
  for (int n = 0; n < 64; ++n) {
    for (auto& text : texts) text.fill('?');
    bool inside = false;
    const io::ReadOutcome outcome = read_one(std::span<const io::CharField>(items), inside);
    records.outcomes.push_back(outcome);
    records.inside.push_back(inside);
    if (outcome != io::ReadOutcome::record) break;
    for (const auto& text : texts) records.texts.emplace_back(text.data(), text.size());
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [format_line, file] = fuzz::split_first_line(fuzz::bytes_of(data, size));
  const std::string format(format_line);
  const std::optional<std::vector<io::LayoutItem>> layout = io::fixed_layout(format, kItemWidth);
  std::size_t fields = 0;
  if (layout)
    for (const io::LayoutItem& item : *layout) fields += item.kind == io::LayoutItem::Kind::field;
  const std::string path = fuzz::write_scratch("fixed.txt", file);
  fuzz::run([&] {
    if (!layout || fields > kMaxFields) return;
    io::open(kUnit, path, io::OpenStatus::old_file);
    const Records reference = read_all(fields, [&](std::span<const io::CharField> items, bool& in) {
      return io::read_record_or_error(kUnit, format, in, items);
    });
    io::open(kUnit, path, io::OpenStatus::old_file);
    std::optional<io::FixedRecordReader> reader =
        io::FixedRecordReader::open(kUnit, format, fields, kItemWidth);
    // Declined only for a FORMAT libf2c refuses too.
    if (!reader) {
      check(reference.outcomes.front() == io::ReadOutcome::error);
      return;
    }
    const Records quick = read_all(fields, [&](std::span<const io::CharField> items, bool& in) {
      return reader->next(items, in);
    });
    check(quick.outcomes == reference.outcomes && quick.inside == reference.inside &&
          quick.texts == reference.texts);
  });
  // Every line of the file as field texts: the first bytes of the line give
  // the width and the decimals.
  std::string_view rest = file;
  while (!rest.empty()) {
    const auto [line, after] = fuzz::split_first_line(rest);
    rest = after;
    if (line.size() < 2) continue;
    const int decimals = static_cast<unsigned char>(line[0]) % 12;
    const std::string_view field = line.substr(1, std::min<std::size_t>(line.size() - 1, 40));
    check_editing(field, decimals);
  }
  return 0;
}
