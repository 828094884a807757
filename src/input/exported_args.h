// The arguments of the exported analysis-card routines, passed one by one by
// reference, gathered into the structures the C++ routines take.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "input/analysis_options.h"
#include "input/pa_it_cards.h"
#include "input/parameter_tables.h"

namespace loomkin::input {

// Pointers to the option arguments; those a routine does not take are null.
struct ExportedOptions {
  double* h;
  double* tol;
  double* trupb;
  std::int32_t* inlc;
  std::int32_t* ivar;
  std::int32_t* iverb;
  std::int32_t* ihess = nullptr;
  std::int32_t* ihx = nullptr;
  std::int32_t* iqob = nullptr;

  AnalysisOptions load() const {
    return {*h, *tol, *trupb, *inlc, *ivar, value(ihess), value(ihx), value(iqob), *iverb};
  }
  void store(const AnalysisOptions& o) const {
    *h = o.h;
    *tol = o.tol;
    *trupb = o.trupb;
    *inlc = o.inlc;
    *ivar = o.ivar;
    *iverb = o.iverb;
    if (ihess != nullptr) *ihess = o.ihess;
    if (ihx != nullptr) *ihx = o.ihx;
    if (iqob != nullptr) *iqob = o.iqob;
  }

 private:
  static std::int32_t value(const std::int32_t* p) { return p != nullptr ? *p : 0; }
};

// PNAMES as the exported routines take it: n names of three characters, one
// after another.
inline std::vector<std::string_view> exported_names(const char* pnames, std::size_t n) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < n; ++i) {
    names.emplace_back(pnames + i * kParameterNameLength, kParameterNameLength);
  }
  return names;
}

// NALL parameters passed one by one. PDEF or ITP may be null for a routine
// that does not take them.
class ExportedVectors {
 public:
  ExportedVectors(
      std::int32_t nall, const char* pnames, const double* pdef, double* xall, std::int32_t* itp)
      : n_(static_cast<std::size_t>(nall > 0 ? nall : 0)), names_(exported_names(pnames, n_)) {
    vectors_ = {names_,
                pdef != nullptr ? std::span<const double>(pdef, n_) : std::span<const double>(),
                std::span<double>(xall, n_),
                itp != nullptr ? std::span<std::int32_t>(itp, n_) : std::span<std::int32_t>()};
  }
  ExportedVectors(const ExportedVectors&) = delete;
  ExportedVectors& operator=(const ExportedVectors&) = delete;

  const AnalysisVectors& get() const { return vectors_; }

 private:
  std::size_t n_;
  std::vector<std::string_view> names_;
  AnalysisVectors vectors_;
};

// An exported card argument: 80 characters, with the scan positions.
inline AnalysisCard exported_card(const char* text, std::int32_t k, std::int32_t l) {
  AnalysisCard card;
  std::copy(text, text + kAnalysisCardWidth, card.text.begin());
  card.k = k;
  card.l = std::clamp(l, 0, kAnalysisCardWidth);
  return card;
}

// The card and its scan positions back to the caller of an exported parser.
inline void store_card(const AnalysisCard& card, char* text, std::int32_t* k, std::int32_t* l) {
  std::copy(card.text.begin(), card.text.end(), text);
  *k = card.k;
  *l = card.l;
}

}  // namespace loomkin::input
