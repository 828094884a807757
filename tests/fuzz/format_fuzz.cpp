// The record I/O layer's run-time FORMATs: the input's first line is a FORMAT,
// the rest a file of records. The FORMAT is used for internal and external
// reads of those records and for internal and external writes of fixed items.
#include <array>

#include "fuzz_support.h"

using namespace loomkin;

namespace {

struct ReadItems {
  std::int32_t i = 0, j = 0;
  double d = 0;
  float f = 0;
  std::array<char, 8> text{};
};

void write_items(std::string_view format, auto&& write) {
  const std::array<double, 3> row{0.5, -1.25e10, 7};
  write(format, std::int32_t{42}, 3.5, "TEXT", 2.5f, row, std::int32_t{-7});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kIn = 41, kOut = 42;
  const auto split = fuzz::split_first_line(fuzz::bytes_of(data, size));
  const std::string_view format = split.first, records = split.second;
  const std::string_view first_record = fuzz::split_first_line(records).first;
  fuzz::run([&] {
    ReadItems r;
    io::read_internal(first_record, format, r.i, r.d, r.f, io::CharField(r.text), r.j);
  });
  fuzz::run([&] {
    std::array<char, 160> buffer;
    write_items(format, [&](auto&&... items) { io::write_internal(buffer, items...); });
  });
  fuzz::run([&] {
    io::open(kIn, fuzz::write_scratch("records.txt", records), io::OpenStatus::old_file);
    for (int n = 0; n < 4; ++n) {
      ReadItems r;
      if (io::read_or_error(kIn, format, r.i, io::CharField(r.text), r.d, r.f, r.j) !=
          io::ReadOutcome::record)
        break;
    }
  });
  fuzz::run([&] {
    io::open(kOut, fuzz::scratch_file("written.txt"), io::OpenStatus::unknown);
    write_items(format, [&](auto&&... items) { io::write(kOut, items...); });
  });
  return 0;
}
