// The cards of one analysis: an optional PA card with starting values, an IT
// card naming the estimated parameters, their equalities and the optimizer
// options, and CC comment cards before and between them. An error in these
// cards is written to the terse report and stops the run.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "input/analysis_options.h"
#include "input/card_scan.h"

namespace loomkin::input {

// One card of an analysis section and the scan over it; positions are 1-based.
struct AnalysisCard {
  std::array<char, kAnalysisCardWidth> text;  // blank-padded
  int k = 1;                                  // scan position
  int l = 0;                                  // last non-blank position
  std::string_view said;  // the parser's message about a fault, repeated on the console
  std::string_view view() const { return {text.data(), text.size()}; }
};

inline constexpr std::size_t kMaxCardParameters = 30;  // model 3A's NALL, the larger

struct AnalysisUnits {
  int job;
  int terse;
};

// Which starting values an analysis' PA card set (the automatic starts
// leave those alone).
struct PaCardNames {
  bool read = false;                             // the analysis had a PA card
  std::array<bool, kMaxCardParameters> named{};  // parameter i - 1 named on it
};

// What the cards of an analysis set, all of length NALL.
struct AnalysisVectors {
  std::span<const std::string_view> names;  // parameter names, blank-padded
  std::span<const double> pdef;             // default estimates, copied by a PA card
  std::span<double> xall;                   // starting values
  std::span<std::int32_t> itp;              // 1 estimated, 0 fixed, -j equal to parameter j
  PaCardNames* pa_card = nullptr;           // when given: reset by rdpait, filled by pacard
};

// Status of the card parsers.
enum class ParserStatus : std::int32_t {
  ok = 0,
  all_named = 1,       // IT card only: the list named ALL
  syntax_error = -1,   // the parser has written its message
  illegal_name = -2,   // no message written yet
  premature_end = -3,  // the section or file ended inside a list; message written
};

enum class AnalysisRead : std::int32_t {
  analysis = 0,
  analysis_with_all = 1,
  none = -1,  // the section or the file ends before another analysis
};

// Reads the next analysis, echoing its cards on a new page of the terse
// report. Errors stop the run.
AnalysisRead rdpait(const AnalysisUnits& units,
                    const AnalysisVectors& vectors,
                    AnalysisOptions& options);

// Parsers; card.k is on the keyword (pacard, itcard) or on the closing ")"
// of the parameter list (it2crd). They read continuation cards into `card`
// and leave card.k where they stopped, under the fault on an error.
ParserStatus pacard(AnalysisCard& card, const AnalysisUnits& units, const AnalysisVectors& vectors);
ParserStatus itcard(AnalysisCard& card,
                    const AnalysisUnits& units,
                    const AnalysisVectors& vectors,
                    AnalysisOptions& options);
ParserStatus it2crd(AnalysisCard& card, int terse, AnalysisOptions& options);

}  // namespace loomkin::input
