// The family file reader takes each family's counts and values as list-
// directed reads, each starting on a new record and skipping whatever its last
// record holds beyond the values it needs. A count that disagrees with the
// values written after it therefore loses values silently, or shifts the
// next family. This check reads the file again as text and refuses any
// record whose values the reader did not take.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace loomkin::pooling {

// `counts` holds the `variables` counts of each of the `families` families
// the reader took from `file`, in columns of `ldn`. Stops, naming the family,
// when a read of the reader would have left values unread or when values
// follow the last family.
void check_family_records(std::string_view routine,
                          const std::string& file,
                          int variables,
                          int families,
                          int ldn,
                          std::span<const std::int32_t> counts);

}  // namespace loomkin::pooling
