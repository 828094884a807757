// The FM card: the FORMAT of a data record and the names of its fields.
#pragma once

#include <string_view>

namespace loomkin::input {

// fmcard: parses the FM card's text (the card after its keyword), enters the
// names into the variable table in card order and derives from the FORMAT the
// blank-check format (every F and I read as A of the same width) and one
// conversion format per field. On success the field table goes to `prolix`
// and the result is true. A faulty card is reported on `terse` (the message,
// the card with a caret under the fault, and the card syntax) and the result
// is false; names entered before the fault stay in the table.
//
// FORMAT items accepted: [r]Fw.d, [r]Iw, [r]Aw with a width of 1 to 20 (A: 1
// to 6), [r]X, Tc and "/", separated by commas, without nested groups.
//
// A repeated name, or one that begins with an earlier name of the card, is a
// faulty card. In a table that held variables before the card (a
// transformation or an earlier FM card read first) a name that does not land
// in its own slot stops the run as an internal error.
bool fmcard(std::string_view text, int terse, int prolix);

}  // namespace loomkin::input
