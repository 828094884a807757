// The TX compiler and evaluator: every line of the input is the statement of
// a TX card, compiled and saved; the saved statements are then applied to a
// fixed record, once with every field present and once with fields missing.
#include <algorithm>
#include <array>

#include "fuzz_support.h"
#include "input/variable_table.h"
#include "transform/eval.h"
#include "transform/tx_cards.h"

using namespace loomkin;

namespace {

// The table an FM card with the fields ID PO PH IN AGE leaves.
void describe_record() {
  const input::VariableSlots slots = input::table_slots();
  slots.define(1, "ID", input::FieldType::real);
  slots.define(2, "PO", input::FieldType::integer);
  slots.define(3, "PH", input::FieldType::real);
  slots.define(4, "IN", input::FieldType::real);
  slots.define(5, "AGE", input::FieldType::real);
}

void transform_record(const std::array<double, 5>& fields, int unit) {
  const input::VariableSlots slots = input::table_slots();
  std::copy(fields.begin(), fields.end(), slots.value.begin());
  transform::txform(unit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kUnit = 52;
  fuzz::run([&] {
    transform::reset_job_state();
    describe_record();
    io::open(kUnit, fuzz::scratch_file("messages.txt"), io::OpenStatus::unknown);
    std::string_view rest = fuzz::bytes_of(data, size);
    while (!rest.empty()) {
      auto [line, after] = fuzz::split_first_line(rest);
      transform::txcard(line, kUnit);
      rest = after;
    }
    transform_record({17, 3, 1.5, 2, 40}, kUnit);
    transform_record({17, 1, input::kMissingCode, 0, input::kMissingCode}, kUnit);
  });
  return 0;
}
