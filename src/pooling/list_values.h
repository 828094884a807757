// Counting the values of list-directed input records, to see how the values a
// reader takes lie on the records of its file.
#pragma once

#include <cstdint>
#include <string_view>

namespace loomkin::pooling {

// The number of values on a record: items separated by blanks or commas, an
// item r*v standing for r values. A slash (end of the read) is counted as a
// value the reader does not take.
std::int64_t values_on_record(std::string_view record);

}  // namespace loomkin::pooling
