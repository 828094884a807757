// The reader of the data description: section 1 of the job file.
#pragma once

#include <string>

#include "input/data_reader.h"

namespace loomkin::input {

// Width of the card buffer of section 1: a card and up to two continuation
// lines, each continued line ending with "* " in its columns 79 and 80.
inline constexpr int kDescriptionCardWidth = 256;

// Reads and checks section 1 up to its "<EOF>" card, echoing every card on
// `terse` and handing FM cards to fmcard and TX cards to the transformation
// compiler; faulty cards are reported next to their echo and checking goes on
// to the end of the section. True when every card was accepted and there was
// exactly one FM card. Otherwise `reason` says what is wrong for the console:
// the line and first message of the first faulty card, and how many more
// there are.
bool read_description(int job, int terse, int prolix, std::string& reason);

// loomin: reads the data description (read_description) and, when it was
// accepted, the whole data file on unit `data`. 0 when both were read; -1 when
// the description was refused. `counts`, when given, receives the count
// summary of the data file, and `reason` the reason of a refusal.
int loomin(int job,
           int data,
           int terse,
           int prolix,
           DataCounts* counts = nullptr,
           std::string* reason = nullptr);

}  // namespace loomkin::input
