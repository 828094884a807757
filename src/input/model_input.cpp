/*
 * Runs the model input step of one analysis: vector sizes are checked, options and indicators
 * reset, the cards read, and the starting values printed in blocks. Both models share the same
 * reading and printing helpers; they differ in parameter count, default options, block layout and
 * the treatment of ALL. The indicator vector ITP links reading to printing: 0 is a parameter left
 * fixed, a positive value an estimated one, and -k one made equal to parameter k, counted from 1.
 * XALL is not reset between analyses, so a new job has to call its start function first. The
 * extern "C" functions at the end wrap the same code for callers that pass plain pointers.
 */
#include "input/model_input.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/exported_args.h"
#include "input/parameter_equalities.h"
#include "input/parameter_tables.h"
#include "io/fixed_field.h"
#include "io/record_io.h"
#include "loomkin/input.h"

namespace loomkin::input {
namespace {

// Tied to the repeat count in the 18A7 formats of wrinit; the two must change together.
constexpr int kBlockLimit = 18;  // parameters per block of the report
// Equals the A7 column width, so that status texts stay under their parameters.
constexpr int kStatusWidth = 7;

// Parameters of model 3A named by ALL: the variances of the children and all
// correlations, with the spouse correlations R34 = R12 and R23 = R14.
constexpr int kFirstParameterOfAll = 11;
// Parameter numbers counted from 1, like the values in ITP; subtract 1 to index a vector.
constexpr int kR12 = 13, kR14 = 15, kR23 = 18, kR34 = 22;

// Later code indexes fixed positions, up to parameter 30 of model 3A, without further checks, so
// all four vectors must have exactly the model's length before anything is read.
void require_parameters(const AnalysisVectors& vectors, int count, const char* message) {
  const auto n = static_cast<std::size_t>(count);
  if (vectors.names.size() != n || vectors.pdef.size() != n || vectors.xall.size() != n ||
      vectors.itp.size() != n) {
    host::message(message);
    host::stop();
  }
}

AnalysisRead read_analysis(const AnalysisUnits& units,
                           const AnalysisVectors& vectors,
                           AnalysisOptions& options,
                           const AnalysisOptions& defaults) {
  // Options and ITP are cleared before the cards are read, so nothing set for the previous
  // analysis leaks into this one. XALL is left alone and keeps its values unless the cards change
  // them. The reset happens even when no further analysis is found.
  options = defaults;
  std::fill(vectors.itp.begin(), vectors.itp.end(), 0);
  return rdpait(units, vectors, options);
}

// ALL adds the parameters of model 3A it stands for to those the card
// estimates; equalities the card states among them are kept.
void estimate_all_3a(const AnalysisVectors& vectors) {
  const int n = static_cast<int>(vectors.itp.size());
  for (int i = kFirstParameterOfAll; i <= n; ++i) {
    auto& indicator = vectors.itp[static_cast<std::size_t>(i - 1)];
    // Only 0 is replaced: a negative indicator is an equality from the card and must survive.
    if (indicator == 0) indicator = 1;
  }
  // Runs after the loop, when neither indicator of a pair can still be 0, since all four positions
  // lie at 11 or above.
  make_equal(vectors.itp, vectors.xall, kR12, kR34);
  make_equal(vectors.itp, vectors.xall, kR14, kR23);
}

void write_initial_estimates(int unit,
                             const AnalysisOptions& options,
                             const AnalysisVectors& vectors,
                             std::initializer_list<std::array<int, 2>> blocks) {
  // Bounds are inclusive and count from 1. The block that starts at 1 must come first, because it
  // brings the heading with it.
  for (const auto& [first, last] : blocks) {
    wrinit(unit, options, vectors.names, vectors.xall, vectors.itp, first, last);
  }
}

std::array<double, kModel3aParameters>& model3a_vector() {
  // Filled on the first call and alive until the program ends, so spans handed out by model3a_xall
  // stay valid when a new job refills it.
  static std::array<double, kModel3aParameters> xall = [] {
    std::array<double, kModel3aParameters> initial;
    std::ranges::copy(model3a_parameters().initial, initial.begin());
    return initial;
  }();
  return xall;
}

}  // namespace

ModelInputStatus input3a(const AnalysisUnits& units,
                         const AnalysisVectors& vectors,
                         AnalysisOptions& options) {
  require_parameters(vectors, kModel3aParameters, "INPUT3A: NALL MUST BE 30");
  const AnalysisRead read = read_analysis(units, vectors, options, kDefaultOptions3a);
  if (read == AnalysisRead::none) return ModelInputStatus::no_more_analyses;
  // Must precede the printing, so that the report shows the parameters ALL added as estimated. The
  // second block, 13 to 30, holds 18 parameters, exactly the limit of wrinit.
  if (read == AnalysisRead::analysis_with_all) estimate_all_3a(vectors);
  write_initial_estimates(units.terse, options, vectors, {{1, 12}, {13, kModel3aParameters}});
  return ModelInputStatus::ready;
}

ModelInputStatus input3b(const AnalysisUnits& units,
                         const AnalysisVectors& vectors,
                         AnalysisOptions& options) {
  const ModelInputStatus status = read_input3b(units, vectors, options);
  if (status == ModelInputStatus::ready) write_initial_estimates_3b(units.terse, options, vectors);
  return status;
}

ModelInputStatus read_input3b(const AnalysisUnits& units,
                              const AnalysisVectors& vectors,
                              AnalysisOptions& options) {
  require_parameters(vectors, kModel3bParameters, "INPUT3B: NALL MUST BE 26");
  const AnalysisRead read = read_analysis(units, vectors, options, kDefaultOptions3b);
  if (read == AnalysisRead::none) return ModelInputStatus::no_more_analyses;
  if (read == AnalysisRead::analysis_with_all) {
    io::write_list(units.terse,
                   "ERROR: \"ALL\" IS NOT DEFINED FOR LOOM-3B -- THIS AND THE FOLLOWING "
                   "ANALYSES ARE NOT FITTED");
    // Options and vectors have already been overwritten by the cards at this point; the caller
    // must go by the status and not fit them.
    return ModelInputStatus::all_not_defined;
  }
  return ModelInputStatus::ready;
}

void write_initial_estimates_3b(int unit,
                                const AnalysisOptions& options,
                                const AnalysisVectors& vectors) {
  constexpr int n = kModel3bParameters;
  // With n = 26 the blocks are 1-7, 8-14 and 15-26.
  write_initial_estimates(unit, options, vectors, {{1, 7}, {8, n - 12}, {n - 11, n}});
}

void wrinit(int unit,
            const AnalysisOptions& options,
            std::span<const std::string_view> names,
            std::span<const double> xall,
            std::span<const std::int32_t> itp,
            int first,
            int last) {
  const int count = static_cast<int>(names.size());
  auto name = [&](int i) { return names[static_cast<std::size_t>(i - 1)]; };
  auto refuse = [] {
    host::message("WRINIT: INVALID RANGE");
    host::stop();
  };
  // Values and indicators need to reach only `last`, while the names must also cover any parameter
  // an equality points to, which is checked in the loop.
  if (last < first || last - first >= kBlockLimit || first < 1 || last > count ||
      static_cast<int>(xall.size()) < last || static_cast<int>(itp.size()) < last) {
    refuse();
  }
  std::vector<std::string_view> block_names;
  std::vector<std::string> status_texts;
  for (int i = first; i <= last; ++i) {
    block_names.push_back(name(i));
    const std::int32_t indicator = itp[static_cast<std::size_t>(i - 1)];
    std::string text = indicator > 0 ? " EST" : "";
    if (indicator < 0) {
      // The target may lie outside the printed block: in block 1-12 an indicator of -20 prints "="
      // and the name of parameter 20.
      if (-indicator > count) refuse();
      text = "=" + std::string(name(-indicator));
    }
    // Pads or cuts to the column width; after "=" only six characters of a name remain.
    text.resize(kStatusWidth, ' ');
    status_texts.push_back(std::move(text));
  }
  if (first == 1) {
    io::write(unit,
              "(/,' ','H = ',F10.8,16X,'TRUPB = ',F10.8,16X,'TOL = ',F10.8,/,/,' ',"
              "'INITIAL ESTIMATES:')",
              options.h, options.trupb, options.tol);
  }
  io::write(unit, "(/,1X,18A7)", block_names);
  io::write(unit, "(1X,18A7)",
            io::fixed_fields(xall.subspan(static_cast<std::size_t>(first - 1),
                                          static_cast<std::size_t>(last - first + 1)),
                             7, 3));
  io::write(unit, "(1X,2X,18A7)", status_texts);
}

std::span<double> model3a_xall() { return model3a_vector(); }

void start_model3a_job() {
  // Overwrites the shared vector in place, estimates of the previous job included.
  std::ranges::copy(model3a_parameters().initial, model3a_vector().begin());
}

void start_model3b_job(std::span<const double> pdef, std::span<double> xall) {
  // `xall` must be at least as long as `pdef`, as the copy does not check its destination.
  std::ranges::copy(pdef, xall.begin());
}

}  // namespace loomkin::input

using namespace loomkin;

namespace {

// Both models' functions have the same signature, so one pointer type serves them. The temporary
// vectors object lives until the call returns, which keeps its spans usable throughout.
int32_t exported_input(decltype(&input::input3a) model_input,
                       const int32_t* nall,
                       const loomkin_char* pnames,
                       const double* pdef,
                       double* xall,
                       int32_t* itp,
                       const int32_t* ujob,
                       const int32_t* uterse,
                       const input::ExportedOptions& args) {
  input::AnalysisOptions options = args.load();
  const auto status = model_input(
      {*ujob, *uterse}, input::ExportedVectors(*nall, pnames, pdef, xall, itp).get(), options);
  // Options are stored for every returned status, so the caller's values change even when no
  // analysis was found.
  args.store(options);
  return static_cast<int32_t>(status);
}

}  // namespace

extern "C" {

void input3a_(const int32_t* nall,
              const loomkin_char* pnames,
              const double* pdef,
              double* xall,
              int32_t* itp,
              const int32_t* ujob,
              const int32_t* uterse,
              double* h,
              double* tol,
              double* trupb,
              int32_t* inlc,
              int32_t* ivar,
              int32_t* ihess,
              int32_t* ihx,
              int32_t* iqob,
              int32_t* iverb,
              int32_t* ierr) {
  // The braces list iverb before ihess, unlike the parameter list. As these are all int32_t
  // pointers, the compiler would not notice a swap.
  host::exported([&] {
    *ierr = exported_input(&input::input3a, nall, pnames, pdef, xall, itp, ujob, uterse,
                           {h, tol, trupb, inlc, ivar, iverb, ihess, ihx, iqob});
  });
}

void input3b_(const int32_t* nall,
              const loomkin_char* pnames,
              const double* pdef,
              double* xall,
              int32_t* itp,
              const int32_t* ujob,
              const int32_t* uterse,
              double* h,
              double* tol,
              double* trupb,
              int32_t* inlc,
              int32_t* ivar,
              int32_t* ihess,
              int32_t* ihx,
              int32_t* iqob,
              int32_t* iverb,
              int32_t* ierr) {
  host::exported([&] {
    *ierr = exported_input(&input::input3b, nall, pnames, pdef, xall, itp, ujob, uterse,
                           {h, tol, trupb, inlc, ivar, iverb, ihess, ihx, iqob});
  });
}

// Takes trupb before tol, the reverse of input3a_ and input3b_.
void wrinit_(const int32_t* uout,
             const double* h,
             const double* trupb,
             const double* tol,
             const loomkin_char* pnames,
             const double* xall,
             const int32_t* itp,
             const int32_t* i1,
             const int32_t* i2) {
  host::exported([&] {
    // The arrays must hold parameters up to I2 and every parameter one of
    // them is made equal to.
    int extent = 0;
    // ITP is walked only for a valid range. Otherwise the extent stays 0 and wrinit refuses the
    // call itself. For 1 to 12 with one indicator of -20, the extent becomes 20.
    if (*i1 >= 1 && *i2 >= *i1 && *i2 - *i1 < input::kBlockLimit) {
      extent = *i2;
      for (int i = *i1; i <= *i2; ++i) extent = std::max(extent, -itp[i - 1]);
    }
    const auto n = static_cast<std::size_t>(extent);
    // wrinit reads just the three settings filled in here.
    input::AnalysisOptions options{};
    options.h = *h;
    options.trupb = *trupb;
    options.tol = *tol;
    input::wrinit(*uout, options, input::exported_names(pnames, n),
                  std::span<const double>(xall, n), std::span<const int32_t>(itp, n), *i1, *i2);
  });
}

}  // extern "C"
