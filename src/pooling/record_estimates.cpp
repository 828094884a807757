/*
 * Turns JSON run records into a flat list of correlation estimates, record by record and name by
 * name. The names are checked against the model's parameter table before a record is opened; then
 * each record is parsed, one fitted analysis is chosen and every name is looked up in it. A failed
 * check stops the run, so the caller never gets a partial list.
 */
#include "pooling/record_estimates.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/stop.h"
#include "input/parameter_tables.h"

namespace loomkin::pooling {
namespace {

using nlohmann::json;

constexpr std::string_view kRoutine = "HETERO";

// Being noreturn, it can end the lookup functions below, which have no value to return when
// nothing matches.
[[noreturn]] void refuse(const std::string& record, const std::string& what) {
  host::stop(std::string(kRoutine) + ": RUN RECORD '" + record + "': " + what);
}

json read_document(const std::string& record) {
  std::error_code error;
  // Some platforms open a directory as a stream and fail only on reading, which would give a less
  // helpful message.
  if (std::filesystem::is_directory(record, error)) refuse(record, "IS A DIRECTORY");
  // Cleared so that a failed open does not report an older error; if the open sets none, ENOENT
  // stands in.
  errno = 0;
  std::ifstream in(record);
  if (!in)
    refuse(record, std::string("CANNOT BE OPENED: ") + std::strerror(errno ? errno : ENOENT));
  json document = json::parse(in, nullptr, false);
  // Parsing runs without exceptions, so a read failure also gives a discarded document; testing
  // the stream first keeps the two messages apart.
  if (in.bad()) refuse(record, "CANNOT BE READ");
  if (document.is_discarded() || !document.is_object() ||
      document.value("format", "") != "loomkin-run-record")
    refuse(record, "IS NOT A RUN RECORD");
  return document;
}

// The correlations are the 3A parameters whose names begin with R.
bool is_correlation(const std::string& name) {
  // The table counts from 1 and its names may be padded, so each is cut at the first blank. The
  // whole name must match: "R1" does not find "R12".
  const input::ModelParameters& model = input::model3a_parameters();
  for (int i = 1; i <= model.count; ++i) {
    std::string_view p = model.name(i);
    p = p.substr(0, p.find(' '));
    if (p == name) return p.front() == 'R';
  }
  return false;
}

// The result refers into the document, which must outlive it. Without a wanted number the record
// must hold exactly one analysis.
const json& chosen_analysis(const json& document,
                            const std::string& record,
                            std::optional<int> wanted) {
  const json& analyses = document.at("analyses");
  const bool any_fitted = std::any_of(analyses.begin(), analyses.end(),
                                      [](const json& a) { return a.value("fitted", false); });
  if (!any_fitted) {
    // A run that stopped holds at most the analysis it stopped in, not fitted.
    const json& stop = document.contains("stop") ? document.at("stop") : json();
    const std::string reason = stop.is_object() ? stop.value("reason", std::string()) : "";
    // An incomplete run with reason X reads "HOLDS NO FITTED ANALYSIS: THE RUN STOPPED (X)".
    refuse(record, std::string("HOLDS NO FITTED ANALYSIS") +
                       (document.value("complete", true) ? "" : ": THE RUN STOPPED") +
                       (reason.empty() ? "" : " (" + reason + ")"));
  }
  if (!wanted && analyses.size() != 1)
    refuse(record, "HOLDS " + std::to_string(analyses.size()) +
                       " ANALYSES: CHOOSE ONE WITH --analysis");
  // The number is matched against each analysis's own "number" field, not its place in the array.
  const int number = wanted.value_or(1);
  for (const json& a : analyses) {
    if (a.value("number", 0) != number) continue;
    if (!a.value("fitted", false)) refuse(record, "ANALYSIS " + std::to_string(number) + " WAS NOT FITTED");
    return a;
  }
  refuse(record, "HAS NO ANALYSIS " + std::to_string(number));
}

// A null or text value becomes NaN, which the finiteness test in estimate_of refuses by parameter
// name; an absent field throws instead.
double number_of(const json& parameter, const char* field) {
  const json& v = parameter.at(field);
  return v.is_number() ? v.get<double>() : std::nan("");
}

RecordEstimate estimate_of(const json& analysis, const std::string& record, const std::string& name) {
  for (const json& p : analysis.at("parameters")) {
    if (p.value("name", "") != name) continue;
    const std::string status = p.value("status", "");
    // An estimate at a bound is accepted here but still needs a finite standard error and a
    // positive sample size below.
    if (status != "estimated" && status != "at_bound")
      refuse(record, name + " IS NOT ESTIMATED (" + status + ")");
    RecordEstimate e;
    e.estimate = number_of(p, "estimate");
    e.standard_error = number_of(p, "standard_error");
    e.sample_size = number_of(p, "effective_sample_size");
    if (!std::isfinite(e.estimate) || !std::isfinite(e.standard_error) ||
        !std::isfinite(e.sample_size) || e.sample_size <= 0)
      refuse(record, name + " HAS NO STANDARD ERROR OR EFFECTIVE SAMPLE SIZE");
    return e;
  }
  refuse(record, "HAS NO PARAMETER " + name);
}

}  // namespace

std::vector<RecordEstimate> read_record_estimates(const RecordSelection& selection) {
  for (const std::string& name : selection.names)
    if (!is_correlation(name))
      host::stop(std::string(kRoutine) + ": '" + name + "' IS NOT A CORRELATION OF LOOM-3A (R12 ... R65)");
  std::vector<RecordEstimate> estimates;
  int run = 0;
  for (const std::string& record : selection.records) {
    ++run;
    const json document = read_document(record);
    try {
      if (document.at("program") != "LOOM-3A")
        refuse(record, "IS NOT A LOOM-3A RUN: ONLY LOOM-3A REPORTS SAMPLE SIZES OF CORRELATIONS");
      const json& analysis = chosen_analysis(document, record, selection.analysis);
      // Numbering restarts with each record, so a name has the same group in every run: two
      // records with R12 and R34 give groups 1, 2, 1, 2.
      int group = 0;
      for (const std::string& name : selection.names) {
        RecordEstimate e = estimate_of(analysis, record, name);
        e.run = run;
        e.group = ++group;
        e.analysis = analysis.at("number").get<int>();
        e.record = record;
        e.name = name;
        estimates.push_back(e);
      }
    } catch (const json::exception&) {
      // A missing or wrongly typed member met while picking the estimates ends up here, so the
      // message still names the record.
      refuse(record, "IS NOT A RUN RECORD");
    }
  }
  return estimates;
}

}  // namespace loomkin::pooling
