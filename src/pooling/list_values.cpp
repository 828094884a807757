/*
 * Counts the values on a record by skipping separators, cutting out each item and adding its
 * repeat count, so "0.5, 3*0.2" gives 1 + 3 = 4.
 */
#include "pooling/list_values.h"

#include <charconv>
#include <cstddef>

namespace loomkin::pooling {

std::int64_t values_on_record(std::string_view record) {
  std::int64_t values = 0;
  std::size_t k = 0;
  while (k < record.size()) {
    if (record[k] == ' ' || record[k] == ',' || record[k] == '\t') {
      ++k;
      continue;
    }
    std::size_t end = record.find_first_of(" ,\t", k);
    std::string_view item = record.substr(k, end == std::string_view::npos ? record.npos : end - k);
    std::int64_t repeat = 1;
    std::size_t star = item.find('*');
    // The part before the star must be a whole number of at least 1; after a partial or
    // overflowing conversion the item counts once.
    if (star != std::string_view::npos) {
      auto [rest, error] = std::from_chars(item.data(), item.data() + star, repeat);
      if (error != std::errc() || rest != item.data() + star || repeat < 1) repeat = 1;
    }
    values += repeat;
    k += item.size();
  }
  return values;
}

}  // namespace loomkin::pooling
