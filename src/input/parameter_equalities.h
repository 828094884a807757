// Equalities among model parameters, held in the iteration indicators:
// ITP(i) = 1 estimated, 0 fixed, -j held equal to parameter j.
//
// Parameters made equal form a class whose root is a parameter with ITP >= 0;
// every other member points straight at the root and holds its value. The fit
// copies values in one pass over increasing i, so a tie to a parameter that
// is itself tied would copy a value not yet refreshed: these functions never
// leave one. Parameter numbers are 1-based, as ITP stores them.
#pragma once

#include <cstdint>
#include <span>

namespace loomkin::input {

// Parameter i is estimated and becomes the root of its class: the members of
// the class it belonged to, if any, now follow i.
void estimate_parameter(std::span<std::int32_t> itp, std::span<double> xall, int i);

// Joins the class of `member` to the class of `target`; the root of
// `target`'s class stays the root and lends its value to the joined members.
void make_equal(std::span<std::int32_t> itp, std::span<double> xall, int target, int member);

}  // namespace loomkin::input
