// TX cards: each card's statement is compiled and saved when the job file is
// read, and every data record is transformed (or rejected) by applying the
// saved statements in card order to the variable table.
#pragma once

#include <string>
#include <string_view>

namespace loomkin::transform {

// txcard: compiles and saves the statement of a TX card (`body`: the card
// after "TX"); messages go to `unit`. False when the card is refused: it did
// not compile, or it is a bare expression without destination (saved all the
// same, it changes nothing).
bool txcard(std::string_view body, int unit);

// txform: applies every saved statement to the current record, in order, and
// tells whether the record is accepted; a REJECT that holds ends it. A
// condition whose value is missing stops the run, naming the statement.
bool txform(int unit);

// The TX card ("TX ...") of the first saved statement that reads or writes
// variable `slot` by name, or "" when none does.
std::string statement_using(int slot);

}  // namespace loomkin::transform
