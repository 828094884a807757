// The data-file reader on fuzzed data under a fixed FM card, shared by the
// targets of the fixed-column and the CSV form.
#pragma once

#include <cstdlib>

#include "fuzz_support.h"
#include "input/data_reader.h"
#include "input/fm_card.h"
#include "input/variable_table.h"
#include "transform/eval.h"

namespace loomkin::fuzz {

inline void read_data_file(std::string_view fm_card, const std::uint8_t* data, std::size_t size) {
  constexpr int kData = 51, kTerse = 52, kProlix = 53;
  run([&] {
    input::initfm();
    transform::reset_job_state();
    io::open(kTerse, scratch_file("terse.txt"), io::OpenStatus::unknown);
    io::open(kProlix, scratch_file("prolix.txt"), io::OpenStatus::unknown);
    if (!input::fmcard(fm_card, kTerse, kProlix)) std::abort();
    io::open(kData, write_scratch("data.txt", bytes_of(data, size)), io::OpenStatus::old_file);
    input::readat(kData, kTerse);
  });
}

}  // namespace loomkin::fuzz
