// A check of a run-time FORMAT against the limits of libf2c's FORMAT parser,
// made before libf2c sees the text. libf2c aborts the process when a FORMAT
// needs more than 300 entries in its table, overruns its fixed repeat and
// return stacks when groups nest more than nine deep, reads past the end of
// the text for a Hollerith count that runs beyond it, and writes past the end
// of an internal file on a second "/". Where libf2c's reading of a text
// departs from the notation it is refused, so that the check sees the FORMAT
// libf2c sees: a B must be BN or BZ (libf2c takes any character after a B
// for its second letter), a position T, TL or TR counts from 1, and the
// control character 2 quotes a literal as libf2c takes it to. This check is
// conservative: it may refuse a FORMAT at the edge of those limits, never
// one far inside them. Every formatted transfer of the record layer, and
// the fast reader of data records, passes its FORMAT through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace loomkin::io::detail {

// The longest FORMAT the layer passes on (it copies the text to terminate it).
inline constexpr std::size_t kMaxFormatLength = 1023;

enum class FormatProblem {
  none,
  too_long,
  too_complicated,
  unparsable,
  second_record,
  repeats_no_data,  // the part repeated for further items has no data descriptor
};

// `one_record`: the FORMAT is for an internal write, whose file is one record,
// so a "/" outside literals is refused.
FormatProblem check_format(std::string_view format, bool one_record);

// The message for a problem, as it appears in the error line.
std::string format_problem_text(FormatProblem problem);

}  // namespace loomkin::io::detail
