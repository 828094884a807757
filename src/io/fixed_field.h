// Numbers in the fixed-width fields of the reports: written under their F
// edit where they fit it, in another form of the same width where they do
// not, so that a field never fills with asterisks.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace loomkin::io {

// `value` as the edit Fw.d writes it; where that overflows the field, a
// blank and the value in the other w - 1 columns with fewer decimals (down
// to none), else in E notation with as many significant digits as they
// hold; asterisks only where not even one digit and the exponent fit.
std::string fixed_field(double value, int width, int decimals);

// The same for each value of `values`.
std::vector<std::string> fixed_fields(std::span<const double> values, int width, int decimals);

}  // namespace loomkin::io
